// The string-table loader on string blocks of any content: a module whose resource directory
// holds blocks cut from the input (the first byte of each piece: its language and length)
// is asked for every id of every block, into buffers of several sizes. A text never runs
// past its block, a result is always terminated within its buffer and never ends in the
// first byte of a double-byte character.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/lowmem.h"
#include "framework/resource_directory.h"
#include "platform/win32/resource.h"

namespace {

bool Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A well-formed text: every lead byte has its second byte before the terminator.
bool WholeCharacters(const char* s) {
    for (std::size_t i = 0; s[i] != '\0'; ++i)
        if (Lead(static_cast<unsigned char>(s[i]))) {
            if (s[i + 1] == '\0') return false;
            ++i;
        }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pieces: [lang flag][length byte][bytes...] until the input runs out (at most 8).
    std::vector<KsResEntry> entries;
    std::string bytes;
    std::size_t pos = 0;
    for (std::uint32_t block = 1; pos + 2 <= size && entries.size() < 8; ++block) {
        const std::uint16_t lang = (data[pos] & 1) != 0 ? KS_LANG_ENGLISH : KS_LANG_JAPANESE;
        std::size_t len = data[pos + 1] * 4u;
        pos += 2;
        if (len > size - pos) len = size - pos;
        KsResEntry e{};
        e.type_id = KS_RT_STRING;
        e.name_id = block;
        e.lang = lang;
        e.offset = static_cast<std::uint32_t>(bytes.size());
        e.size = static_cast<std::uint32_t>(len);
        bytes.append(reinterpret_cast<const char*>(data + pos), len);
        pos += len;
        entries.push_back(e);
    }
    // Each block on its own heap copy, so that a read past its end is seen by the sanitizer.
    std::vector<unsigned char> blob(bytes.begin(), bytes.end());
    auto* dir = new KsResDirectory{{'K', 'S', 'R', 'D'}, 1, static_cast<std::uint32_t>(entries.size()), entries.data(),
                                   blob.data()};
    auto* rec = static_cast<KsModuleRecord*>(KsLowAlloc(sizeof(KsModuleRecord)));
    if (rec == nullptr) {
        delete dir;
        return 0;
    }
    std::memset(rec, 0, sizeof *rec);
    std::memcpy(rec->magic, "KSMD", 4);
    rec->size = sizeof(KsModuleRecord);
    rec->resources = dir;
    const std::uint32_t module = KsLowAddr(rec);

    for (const KsResEntry& e : entries) {
        for (std::uint32_t k = 0; k < 16; ++k) {
            const std::uint32_t id = (e.name_id - 1) * 16 + k;
            std::u16string wide;
            // Every block exists (an empty one may have no bytes at all to point to).
            if (KsLoadStringW(module, id, e.lang, &wide) != 1 && e.size != 0) __builtin_trap();
            if (wide.size() * 2 > e.size) __builtin_trap();  // a text never runs past its block
            for (int buffer : {1, 2, 3, 7, 64, 256}) {
                std::vector<char> out(static_cast<std::size_t>(buffer) + 8, '\x55');
                KsLoadStringA(module, id, e.lang, out.data(), buffer);
                const std::size_t n = strnlen(out.data(), out.size());
                if (n >= static_cast<std::size_t>(buffer)) __builtin_trap();  // terminated within the buffer
                for (std::size_t i = static_cast<std::size_t>(buffer); i < out.size(); ++i)
                    if (out[i] != '\x55') __builtin_trap();  // nothing written past it
                if (!WholeCharacters(out.data())) __builtin_trap();
            }
        }
    }
    KsLowFree(rec);
    delete dir;
    return 0;
}
