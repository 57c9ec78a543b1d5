#include <lhasa.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lha/unlha.h"
#include "member_name.h"
#include "messages.h"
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
};

int StreamRead(void* handle, void* buf, std::size_t len) {
  auto* s = static_cast<ArchiveStream*>(handle);
  std::size_t n = std::fread(buf, 1, len, s->file);
  s->pos += n;
  if (n == 0 && std::ferror(s->file)) return -1;
  return static_cast<int>(n);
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
    stream_.file = std::fopen(path.c_str(), "rb");
    if (stream_.file == nullptr) return;
    struct stat st {};
    if (fstat(fileno(stream_.file), &st) != 0 || !S_ISREG(st.st_mode)) return;
    stream_.size = static_cast<std::uint64_t>(st.st_size);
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
  std::FILE* f = std::fopen(path.c_str(), "rb");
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
    m.length = h->length;
    m.crc = h->crc;
    m.timestamp = h->timestamp;
    members.push_back(std::move(m));
  }
  // liblhasa stops both at the end mark and at a header it cannot read: only an end mark
  // (one zero byte, or nothing) may follow the last member.
  const std::uint64_t rest = archive.stream().size - std::min(dataEnd, archive.stream().size);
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
  if (rest > 1) {
    r.code = kErrDamaged;
    r.message = Message("書庫 %s のヘッダが壊れています。", {shown});
  }
  return r;
}

// The Linux path for a member inside the destination, or empty when it would leave it.
std::string TargetPath(const std::string& destination, const std::string& realDestination, const Member& m,
                       bool keepFolders, Result& r) {
  std::string rel;
  if (keepFolders) {
    for (std::size_t i = 0; i < m.name.components.size(); ++i) rel += (i > 0 ? "/" : "") + m.name.components[i];
  } else {
    rel = m.name.components.back();
  }
  std::string target = win32::HostPath(destination + "/" + rel);
  std::size_t slash = target.rfind('/');
  std::string parent = target.substr(0, slash);
  if (m.directory) parent = target;
  if (!win32::CreateDirectoryTree(parent)) {
    r.code = kErrWrite;
    r.message = Message("フォルダ %s を作れません。", {parent});
    return {};
  }
  // A folder inside the destination may be a link that leads elsewhere.
  char resolved[PATH_MAX];
  if (realpath(parent.c_str(), resolved) == nullptr ||
      !(std::string(resolved) == realDestination ||
        std::string(resolved).rfind(realDestination == "/" ? "/" : realDestination + "/", 0) == 0)) {
    r.code = kErrUnsafeName;
    r.message = Message("%s は展開先の外に出るため展開しません。", {JoinName(m.name)});
    return {};
  }
  return target;
}

bool WriteMember(std::FILE* archive, const Member& m, const std::string& target, const std::string& shown,
                 Result& r) {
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
    r.message = Message("%s を書き込めません（%s）。", {target, std::strerror(out.error())});
    return false;
  }
  static constexpr std::size_t kChunk = 1 << 16;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kChunk]);
  std::size_t total = 0;
  while (total < m.length) {
    const std::size_t n = lha_decoder_read(decoder, buffer.get(), std::min(kChunk, m.length - total));
    if (n == 0) break;  // no progress: the data ends early or cannot be decoded
    if (!out.Write(buffer.get(), n)) {
      r.code = kErrWrite;
      r.message = Message("%s を書き込めません（%s）。", {target, std::strerror(out.error())});
      return false;
    }
    total += n;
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
    r.message = Message("%s を書き込めません（%s）。", {target, std::strerror(out.error())});
    return false;
  }
  r.written.push_back(target);
  return true;
}

}  // namespace

Result ExtractArchive(const std::string& archivePath, const std::string& destination, bool keepFolders) {
  std::vector<Member> members;
  Result r = ScanArchive(archivePath, members);
  if (r.code != kOk) return r;
  const std::string shown = ArchiveDisplayName(archivePath);
  if (!win32::CreateDirectoryTree(destination)) {
    r.code = kErrWrite;
    r.message = Message("展開先フォルダ %s を作れません。", {destination});
    return r;
  }
  char resolved[PATH_MAX];
  if (realpath(win32::HostPath(destination).c_str(), resolved) == nullptr) {
    r.code = kErrWrite;
    r.message = Message("展開先フォルダ %s を開けません。", {destination});
    return r;
  }
  const std::string realDestination = resolved;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> data(std::fopen(archivePath.c_str(), "rb"), std::fclose);
  if (!data) {
    r.code = kErrNoArchive;
    r.message = Message("書庫 %s を開けません。", {shown});
    return r;
  }
  for (const Member& m : members) {
    if (m.directory && !keepFolders) continue;
    std::string target = TargetPath(destination, realDestination, m, keepFolders, r);
    if (target.empty()) return r;
    if (m.directory) continue;
    if (!WriteMember(data.get(), m, target, shown, r)) return r;
  }
  return r;
}

}  // namespace ks::lha
