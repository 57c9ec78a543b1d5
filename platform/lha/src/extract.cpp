#include <lhasa.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "archive_sys.h"
#include "lha/unlha.h"
#include "member_name.h"
#include "messages.h"
#include "win32/codepage.h"
#include "win32/fileops.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace ks::lha {
namespace {

// The archive as liblhasa reads it: our own stream, so that we know the position, notice a
// short read and can compare what the headers claim with the size of the file.
struct ArchiveStream {
  std::FILE* file = nullptr;
  std::uint64_t pos = 0;
  std::uint64_t size = 0;
  // A header that LHA for the Amiga wrote with the wrong method (see ExpectHeaderAt), as it is
  // handed to liblhasa instead of the stored bytes.
  std::uint64_t fixAt = 0;
  std::vector<std::uint8_t> fixed;
  // Nameless level-0 folder headers (see ExpectHeaderAt) that liblhasa does not see.
  std::uint64_t skipFrom = UINT64_MAX;
  std::uint64_t skipTo = 0;
};

int StreamRead(void* handle, void* buf, std::size_t len) {
  auto* s = static_cast<ArchiveStream*>(handle);
  if (s->pos == s->skipFrom) {
    if (std::fseek(s->file, static_cast<long>(s->skipTo), SEEK_SET) != 0) return -1;
    s->pos = s->skipTo;
  }
  std::size_t n = std::fread(buf, 1, len, s->file);
  auto* bytes = static_cast<std::uint8_t*>(buf);
  for (std::size_t i = 0; i < s->fixed.size(); ++i) {
    const std::uint64_t at = s->fixAt + i;
    if (at >= s->pos && at < s->pos + n) bytes[at - s->pos] = s->fixed[i];
  }
  s->pos += n;
  if (n == 0 && std::ferror(s->file)) return -1;
  return static_cast<int>(n);
}

std::uint16_t Crc16(const std::uint8_t* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// LHA for the Amiga stores some folder entries as "-lh0-" files of no length and no name (a
// level-1 header whose folder extension names the folder); liblhasa 0.3.1 refuses them and
// stops reading the archive there. Such a header, when it is the next one, is handed to
// liblhasa as the "-lhd-" folder entry it stands for, with its checksum and header CRC made to
// match.
//
// LHA for Unix and for OS-9/68k write a folder as a level-0 "-lhd-" header without a name (the
// folder's name is lost; its files follow with their own names). liblhasa 0.3.1 refuses such a
// header and reads nothing after it: these headers are passed over, as there is nothing in them
// to extract. Returns where the next header that liblhasa sees starts.
std::uint64_t ExpectHeaderAt(ArchiveStream& s, std::uint64_t at) {
  s.fixed.clear();
  s.skipFrom = UINT64_MAX;
  for (std::uint64_t next = at;;) {
    std::uint8_t l0[22];
    if (sys::ReadAt(s.file, l0, sizeof l0, next) != static_cast<long long>(sizeof l0)) break;
    const bool noData = l0[7] == 0 && l0[8] == 0 && l0[9] == 0 && l0[10] == 0;
    if (std::memcmp(l0 + 2, "-lhd-", 5) != 0 || l0[20] != 0 || l0[21] != 0 || !noData || l0[0] < 22) break;
    next += std::uint64_t{l0[0]} + 2;
    s.skipFrom = at;
    s.skipTo = next;
  }
  if (s.skipFrom != UINT64_MAX) at = s.skipTo;
  constexpr std::size_t kMaxHeader = 4096;
  std::vector<std::uint8_t> h(kMaxHeader);
  const long long got = sys::ReadAt(s.file, h.data(), h.size(), at);
  if (got < 27) return at;
  h.resize(static_cast<std::size_t>(got));
  const bool emptyFile = h[11] == 0 && h[12] == 0 && h[13] == 0 && h[14] == 0;
  if (std::memcmp(h.data() + 2, "-lh0-", 5) != 0 || h[20] != 1 || h[21] != 0 || !emptyFile ||
      h[24] != LHA_OS_TYPE_AMIGA)
    return at;
  // The extension chain: each is its type, its data and the size of the next one.
  std::size_t end = std::size_t{h[0]} + 2;
  std::size_t next = h[end - 2] | (h[end - 1] << 8);
  std::size_t crcAt = 0;
  while (next != 0) {
    if (next < 3 || end + next > h.size()) return at;
    if (h[end] == 0 && next >= 5) crcAt = end + 1;
    const std::size_t size = next;
    next = h[end + size - 2] | (h[end + size - 1] << 8);
    end += size;
  }
  h.resize(end);
  h[5] = 'd';
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < std::size_t{h[0]} + 2; ++i) sum = static_cast<std::uint8_t>(sum + h[i]);
  h[1] = sum;
  if (crcAt != 0) {
    h[crcAt] = h[crcAt + 1] = 0;
    const std::uint16_t crc = Crc16(h.data(), h.size());
    h[crcAt] = static_cast<std::uint8_t>(crc & 0xFF);
    h[crcAt + 1] = static_cast<std::uint8_t>(crc >> 8);
  }
  s.fixAt = at;
  s.fixed = std::move(h);
  return at;
}

int StreamSkip(void* handle, std::size_t bytes) {
  auto* s = static_cast<ArchiveStream*>(handle);
  if (bytes > s->size - std::min(s->pos, s->size)) return 0;  // would pass the end of the file
  if (std::fseek(s->file, static_cast<long>(bytes), SEEK_CUR) != 0) return 0;
  s->pos += bytes;
  return 1;
}

void StreamClose(void*) {}  // the file belongs to the Archive below

const LHAInputStreamType kStreamType = {StreamRead, StreamSkip, StreamClose};

// One open pass over the archive.
class Archive {
 public:
  explicit Archive(const std::string& path) {
    stream_.file = sys::OpenForReading(path);
    if (stream_.file == nullptr) return;
    const std::optional<std::uint64_t> size = sys::RegularFileSize(stream_.file);
    if (!size) return;
    stream_.size = *size;
    ExpectHeaderAt(stream_, 0);
    input_ = lha_input_stream_new(&kStreamType, &stream_);
    if (input_ == nullptr) return;
    reader_ = lha_reader_new(input_);
    if (reader_ != nullptr) lha_reader_set_dir_policy(reader_, LHA_READER_DIR_PLAIN);
  }
  ~Archive() {
    if (reader_ != nullptr) lha_reader_free(reader_);
    if (input_ != nullptr) lha_input_stream_free(input_);
    if (stream_.file != nullptr) std::fclose(stream_.file);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool ok() const { return reader_ != nullptr; }
  LHAReader* reader() { return reader_; }
  const ArchiveStream& stream() const { return stream_; }
  std::uint64_t ExpectHeader(std::uint64_t at) { return ExpectHeaderAt(stream_, at); }

 private:
  ArchiveStream stream_;
  LHAInputStream* input_ = nullptr;
  LHAReader* reader_ = nullptr;
};

// What the first pass found out about one member.
struct Member {
  MemberName name;
  bool directory = false;
  std::string method;          // "-lh5-" and so on
  std::uint64_t dataOffset = 0;  // where its compressed data starts in the archive
  std::size_t compressedLength = 0;
  std::size_t length = 0;
  std::uint16_t crc = 0;
  unsigned timestamp = 0;
  std::uint8_t osType = 0;
};

// The compressed data of one member, read from its own handle on the archive.
struct DataSource {
  std::FILE* file = nullptr;
  std::uint64_t remaining = 0;
};

std::size_t ReadCompressed(void* buf, std::size_t len, void* user) {
  auto* src = static_cast<DataSource*>(user);
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(len, src->remaining));
  const std::size_t n = want == 0 ? 0 : std::fread(buf, 1, want, src->file);
  src->remaining -= n;
  return n;
}

bool IsSymlink(const LHAFileHeader& h) {
  if (h.symlink_target != nullptr) return true;
  return LHA_FILE_HAVE_EXTRA(&h, LHA_FILE_UNIX_PERMS) && (h.unix_perms & 0170000) == 0120000;
}

std::string ArchiveDisplayName(const std::string& path) { return std::string(win32::FileNamePart(path)); }

// An LZH header names its method at offset 2: "-lh?-", "-lz?-" or "-pm?-".
bool LooksLikeHeader(const std::string& path) {
  char head[7] = {};
  std::FILE* f = sys::OpenForReading(path);
  if (f == nullptr) return false;
  std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == sizeof head && head[2] == '-' && head[6] == '-' &&
         (std::memcmp(head + 3, "lh", 2) == 0 || std::memcmp(head + 3, "lz", 2) == 0 ||
          std::memcmp(head + 3, "pm", 2) == 0);
}

// First pass: every header is read and judged; nothing is written.
Result ScanArchive(const std::string& path, std::vector<Member>& members) {
  Result r;
  const std::string shown = ArchiveDisplayName(path);
  Archive archive(path);
  if (!archive.ok()) {
    r.code = kErrNoArchive;
    r.message = Message("書庫 %s を開けません。", {shown});
    return r;
  }
  std::uint64_t dataEnd = 0;  // where the data of the last member ends
  for (;;) {
    LHAFileHeader* h = lha_reader_next_file(archive.reader());
    if (h == nullptr) break;
    Member m;
    if (!ReadMemberName(*h, m.name)) {
      r.code = kErrDamaged;
      r.message = Message("書庫 %s のヘッダが壊れています。", {shown});
      return r;
    }
    const std::string name = JoinName(m.name);
    if (IsSymlink(*h)) {
      r.code = kErrUnsafeName;
      r.message = Message("書庫 %s の %s はシンボリックリンクです。展開しません。", {shown, name});
      return r;
    }
    if (m.name.absolute || m.name.parentReference || m.name.components.empty()) {
      r.code = kErrUnsafeName;
      r.message = Message("書庫 %s の格納名 %s は展開先の外を指しています。展開しません。", {shown, name});
      return r;
    }
    if (const NameFault fault = JudgeName(m.name); fault != NameFault::kNone) {
      r.code = kErrUnsafeName;
      r.message = Message(fault == NameFault::kNotShiftJis
                              ? "書庫 %s の格納名 %s は Shift-JIS の文字として読めません。展開しません。"
                          : fault == NameFault::kTrailing
                              ? "書庫 %s の格納名 %s は終わりが点か空白で、Windows のファイル名に使えません。展開しません。"
                          : fault == NameFault::kDevice
                              ? "書庫 %s の格納名 %s は Windows の装置名で、ファイル名に使えません。展開しません。"
                              : "書庫 %s の格納名 %s は Windows のファイル名に使えません。展開しません。",
                          {shown, name});
      return r;
    }
    m.directory = std::strcmp(h->compress_method, LHA_COMPRESS_TYPE_DIR) == 0;
    if (!m.directory && lha_decoder_for_name(h->compress_method) == nullptr) {
      r.code = kErrUnsupported;
      r.message = Message("書庫 %s の %s は圧縮形式 %s で、展開できません。", {shown, name, h->compress_method});
      return r;
    }
    m.method = h->compress_method;
    m.dataOffset = archive.stream().pos;
    m.compressedLength = h->compressed_length;
    dataEnd = archive.stream().pos + h->compressed_length;
    if (dataEnd > archive.stream().size) {
      r.code = kErrDamaged;
      r.message = Message("書庫 %s は途中で切れています（%s のデータが足りません）。", {shown, name});
      return r;
    }
    dataEnd = archive.ExpectHeader(dataEnd);
    m.length = h->length;
    m.crc = h->crc;
    m.timestamp = h->timestamp;
    m.osType = h->os_type;
    members.push_back(std::move(m));
  }
  // liblhasa stops both at the end mark and at a header it cannot read. An archive of LHA and
  // its kin has its end mark (a zero byte) right after the data of its last member; one cut at
  // a member boundary has none. LArc (-lzs-, -lz4-, -lz5-) and PMarc (-pm0-, -pm1-, -pm2-)
  // write no end mark: their archives end with the last member's data (PMarc may pad with ^Z),
  // so only a cut inside a header or inside data can be told there. What follows an end mark is
  // not read: PMarc pads its archives with ^Z, OS-9 tools leave the rest of their last disk
  // block.
  if (members.empty()) {
    r.code = kErrNotArchive;
    if (archive.stream().size <= 1) {
      r.message = Message("書庫 %s は空です。", {shown});
    } else if (LooksLikeHeader(path)) {
      r.code = kErrDamaged;
      r.message = Message("書庫 %s の最初のヘッダが読めません。", {shown});
    } else {
      r.message = Message("%s は LZH 書庫ではありません。", {shown});
    }
    return r;
  }
  const bool endMarkFormat = std::any_of(members.begin(), members.end(), [](const Member& m) {
    return !m.directory && m.method.rfind("-lz", 0) != 0 && m.method.rfind("-pm", 0) != 0;
  });
  std::vector<std::uint8_t> rest;
  if (dataEnd < archive.stream().size) {
    rest.resize(static_cast<std::size_t>(std::min<std::uint64_t>(archive.stream().size - dataEnd, 4096)));
    if (sys::ReadAt(archive.stream().file, rest.data(), rest.size(), dataEnd) != static_cast<long long>(rest.size()))
      rest.clear();
  }
  const bool padding = !rest.empty() && archive.stream().size - dataEnd == rest.size() &&
                       std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0x1A; });
  if (rest.empty() && dataEnd >= archive.stream().size) {
    if (endMarkFormat) {
      r.code = kErrDamaged;
      r.message = Message("書庫 %s は途中で切れています（終わりの印がありません）。", {shown});
    }
  } else if (rest.empty()) {
    r.code = kErrDamaged;
    r.message = Message("書庫 %s を読めません。", {shown});
  } else if (rest[0] == 0 || (!endMarkFormat && padding)) {
    // the end mark, or PMarc's padding
  } else if (rest.size() < std::size_t{rest[0]} + 2) {
    r.code = kErrDamaged;
    r.message = Message("書庫 %s は途中で切れています（最後のヘッダが途中までしかありません）。", {shown});
  } else {
    r.code = kErrDamaged;
    r.message = Message("書庫 %s のヘッダが壊れています。", {shown});
  }
  return r;
}

// Where one member goes: the folders below the destination that must exist (the missing ones
// are created later, in order) and the file.
struct Placement {
  std::vector<std::string> folders;  // Linux paths, parents first
  std::string target;                // empty for a folder entry
};

// Resolves a member's place below the destination without following a symbolic link and
// without creating anything: every component that exists must be a real folder (the file
// itself a regular file). Names are looked up ignoring case, as the installation's file system
// does.
bool PlaceMember(const std::string& realDestination, const Member& m, bool keepFolders, Placement& out,
                 Result& r) {
  std::vector<std::string> parts;
  if (keepFolders) parts = m.name.components;
  else parts.push_back(m.name.components.back());
  std::string path = realDestination == "/" ? std::string() : realDestination;
  bool missing = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const bool folder = !last || m.directory;
    if (!missing) {
      // HostPath keeps an existing name as the file system has it, found ignoring case.
      std::string next = win32::HostPath(path + "/" + parts[i]);
      const std::optional<sys::Node> node = sys::Probe(next);
      if (!node) {
        r.code = kErrWrite;
        r.message = Message("%s を調べられません（%s）。", {JoinName(m.name), std::strerror(errno)});
        return false;
      }
      if (*node == sys::Node::kMissing) {
        missing = true;
        (path += '/') += win32::DiskName(parts[i]);  // a new name lands in UTF-8
      } else if (const std::string found = next.substr(next.rfind('/') + 1);
                 !folder && found != parts[i] && found != win32::DiskName(parts[i])) {
        // A file whose name differs only in case: on Windows the member would replace it under
        // the other name. Refused rather than guessed.
        r.code = kErrUnsafeName;
        r.message = Message("%s の置き場所に大文字と小文字だけが違う %s があるため展開しません。",
                            {JoinName(m.name), win32::SystemName(found)});
        return false;
      } else if (*node == sys::Node::kLink || (folder && *node != sys::Node::kFolder) ||
                 (!folder && *node != sys::Node::kFile)) {
        r.code = kErrUnsafeName;
        r.message = Message(*node == sys::Node::kLink ? "%s はシンボリックリンクを通るため展開しません。"
                                                : "%s の置き場所に別の種類のものがあるため展開しません。",
                            {JoinName(m.name)});
        return false;
      } else {
        path = next;
      }
    } else {
      (path += '/') += win32::DiskName(parts[i]);
    }
    if (folder && missing) out.folders.push_back(path);
  }
  if (!m.directory) out.target = path;
  return true;
}

// MacLHA puts a MacBinary header in front of a file's data; the file is its data fork (or its
// resource fork when there is no data fork), as other LHA tools extract it.
constexpr std::size_t kMacBinaryHeader = 128;

std::uint32_t ReadBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// The length of the fork to keep, or nullopt when `head` is not a MacBinary header of this member.
std::optional<std::size_t> MacBinaryFork(const std::uint8_t* head, const Member& m) {
  if (m.osType != LHA_OS_TYPE_MACOS || m.length < kMacBinaryHeader) return std::nullopt;
  if (head[0] != 0 || head[0x4a] != 0 || head[0x52] != 0 || !AllZero(head + 0x63, 2) ||
      !AllZero(head + 0x65, kMacBinaryHeader - 0x65))
    return std::nullopt;
  const std::size_t nameLen = head[1];
  const std::string& file = m.name.components.back();
  if (nameLen > 63 || nameLen != file.size() ||
      !win32::SjisEqualNoCase(std::string_view(reinterpret_cast<const char*>(head + 2), nameLen), file) ||
      !AllZero(head + 2 + nameLen, 63 - nameLen))
    return std::nullopt;
  const std::uint64_t dataFork = ReadBe32(head + 0x53);
  const std::uint64_t resourceFork = ReadBe32(head + 0x57);
  const std::uint64_t expected = (dataFork + resourceFork + kMacBinaryHeader + 0x7f) & ~std::uint64_t{0x7f};
  if (expected != m.length) return std::nullopt;
  return static_cast<std::size_t>(dataFork > 0 ? dataFork : resourceFork);
}

// How far the extraction has come, for the caller's progress report.
struct Tally {
  const ExtractProgress* report = nullptr;  // null: nobody asked
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

bool WriteMember(std::FILE* archive, const Member& m, const std::string& target, const std::string& shownTarget,
                 const std::string& shown, Tally& tally, Result& r) {
  const std::string name = JoinName(m.name);
  DataSource source{archive, m.compressedLength};
  LHADecoder* decoder = nullptr;
  std::string method = m.method;
  if (std::fseek(archive, static_cast<long>(m.dataOffset), SEEK_SET) == 0)
    decoder = lha_decoder_new(lha_decoder_for_name(method.data()), ReadCompressed, &source, m.length);
  if (decoder == nullptr) {
    r.code = kErrDamaged;
    r.message = Message("書庫 %s の %s を読めません。", {shown, name});
    return false;
  }
  std::unique_ptr<LHADecoder, void (*)(LHADecoder*)> owned(decoder, lha_decoder_free);
  win32::SafeFileWriter out;
  if (!out.Open(target)) {
    r.code = kErrWrite;
    r.message = Message("%s を書き込めません（%s）。", {shownTarget, std::strerror(out.error())});
    return false;
  }
  static constexpr std::size_t kChunk = 1 << 16;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kChunk]);
  std::size_t total = 0;
  std::size_t skip = 0;                // bytes of a MacBinary header not written
  std::size_t keep = m.length;         // bytes written after them
  bool headChecked = m.osType != LHA_OS_TYPE_MACOS;
  while (total < m.length) {
    // The first read of a Mac file takes exactly the header, so that it can be judged whole.
    const std::size_t want = headChecked ? std::min(kChunk, m.length - total) : std::min(kMacBinaryHeader, m.length);
    std::size_t n = 0;
    while (n < want) {
      const std::size_t got = lha_decoder_read(decoder, buffer.get() + n, want - n);
      if (got == 0) break;
      n += got;
    }
    if (n == 0) break;  // no progress: the data ends early or cannot be decoded
    std::size_t from = 0;
    if (!headChecked) {
      headChecked = true;
      if (n == kMacBinaryHeader) {
        if (auto fork = MacBinaryFork(buffer.get(), m)) {
          skip = kMacBinaryHeader;
          keep = *fork;
          from = n;
        }
      }
    }
    const std::size_t written = total + from > skip ? total + from - skip : 0;
    const std::size_t room = keep > written ? keep - written : 0;
    const std::size_t len = std::min(n - from, room);
    if (len > 0 && !out.Write(buffer.get() + from, len)) {
      r.code = kErrWrite;
      r.message = Message("%s を書き込めません（%s）。", {shownTarget, std::strerror(out.error())});
      return false;
    }
    total += n;
    if (tally.report != nullptr) (*tally.report)(tally.done += n, tally.total);
  }
  if (total != m.length) {
    r.code = kErrDamaged;
    r.message = Message("書庫 %s の %s のデータが壊れています。", {shown, name});
    return false;
  }
  if (lha_decoder_get_crc(decoder) != m.crc) {
    r.code = kErrCrc;
    r.message = Message("書庫 %s の %s は CRC が一致しません。書庫が壊れています。", {shown, name});
    return false;
  }
  timespec mtime{static_cast<time_t>(m.timestamp), 0};
  if (!out.Commit(m.timestamp != 0 ? &mtime : nullptr)) {
    r.code = kErrWrite;
    r.message = Message("%s を書き込めません（%s）。", {shownTarget, std::strerror(out.error())});
    return false;
  }
  r.written.push_back(target);
  return true;
}

// A member's place as the caller knows it: the destination as given and the stored name.
std::string ShownPlace(const std::string& shownDest, const Member& m, bool keepFolders) {
  std::string shown = shownDest;
  if (!keepFolders) return shown + m.name.components.back();
  for (std::size_t i = 0; i < m.name.components.size(); ++i) {
    if (i > 0) shown += '\\';
    shown += m.name.components[i];
  }
  return shown;
}

}  // namespace

Result ExtractArchive(const std::string& archivePath, const std::string& destination, bool keepFolders,
                      const ExtractProgress& progress, const std::string& shownDestination) {
  std::string shownDest = shownDestination.empty() ? win32::SystemName(destination) : shownDestination;
  if (!shownDest.empty() && win32::LastSeparator(shownDest) + 1 != shownDest.size()) shownDest += '\\';
  std::vector<Member> members;
  Result r = ScanArchive(archivePath, members);
  if (r.code != kOk) return r;
  const std::string shown = ArchiveDisplayName(archivePath);
  // The destination as it is, or as it will be when it does not exist yet.
  const std::string host = win32::HostPath(destination);
  const std::optional<std::string> absolute = sys::AbsoluteFolder(host);
  if (!absolute) {
    r.code = kErrWrite;
    r.message = Message("展開先フォルダ %s を開けません。", {shownDest});
    return r;
  }
  const std::string& realDestination = *absolute;
  // Two members whose places differ only in case are one file (or folder) on Windows: the
  // archive is refused. The same name twice is a later copy of the member and stays allowed.
  {
    std::map<std::string, std::string> seen;  // upper-case place -> place as stored
    for (const Member& m : members) {
      if (m.directory && !keepFolders) continue;
      std::string place;
      const std::size_t from = keepFolders ? 0 : m.name.components.size() - 1;
      for (std::size_t i = from; i < m.name.components.size(); ++i) {
        place += (i > from ? "\\" : "") + m.name.components[i];
        const auto [at, added] = seen.emplace(win32::SjisUpper(place), place);
        if (!added && at->second != place) {
          r.code = kErrUnsafeName;
          r.message = Message("書庫 %s の %s と %s は大文字と小文字だけが違い、Windows では同じ名前です。展開しません。",
                              {shown, at->second, place});
          return r;
        }
      }
    }
  }
  // Every place is judged before anything is created, the destination included.
  std::vector<Placement> places(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].directory && !keepFolders) continue;
    if (!PlaceMember(realDestination, members[i], keepFolders, places[i], r)) return r;
  }
  if (!win32::CreateDirectoryTree(realDestination)) {
    r.code = kErrWrite;
    r.message = Message("展開先フォルダ %s を作れません。", {shownDest});
    return r;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> data(sys::OpenForReading(archivePath), std::fclose);
  if (!data) {
    r.code = kErrNoArchive;
    r.message = Message("書庫 %s を開けません。", {shown});
    return r;
  }
  Tally tally;
  if (progress) {
    tally.report = &progress;
    for (const Member& m : members)
      if (!m.directory) tally.total += m.length;
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    if (m.directory && !keepFolders) continue;
    for (const std::string& folder : places[i].folders) {
      if (sys::Probe(folder) == sys::Node::kFolder) continue;  // made for an earlier member
      if (win32::Files().MakeDir(folder, 0777) != 0) {
        r.code = kErrWrite;
        r.message = Message("フォルダ %s を作れません（%s）。", {ShownPlace(shownDest, m, keepFolders), std::strerror(errno)});
        return r;
      }
    }
    if (m.directory) continue;
    if (!WriteMember(data.get(), m, places[i].target, ShownPlace(shownDest, m, keepFolders), shown, tally, r))
      return r;
  }
  return r;
}

}  // namespace ks::lha
