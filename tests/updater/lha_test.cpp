// The LHA layer: real archives of many tools, hostile archives, the command entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "lha/unlha.h"
#include "test_support.h"
#include "win32/codepage.h"
#include "win32/fileops.h"

namespace {

namespace fs = std::filesystem;
using ks::test::ReadFile;
using ks::test::Sjis;
using ks::test::TempDir;
using ks::test::WriteFile;
namespace lha = ks::lha;

const fs::path kRegression = fs::path(KS_SOURCE_DIR) / "tests/data/regression";

struct ListedMember {
  std::string name;
  std::uint64_t size = 0;
};

// Members of a ".list.txt" listing that are files (not folders), with their sizes.
std::vector<ListedMember> ReadListing(const fs::path& listing) {
  std::vector<ListedMember> out;
  std::ifstream f(listing);
  std::string line;
  int rule = 0;
  while (std::getline(f, line)) {
    if (line.rfind("----------", 0) == 0) {
      ++rule;
      continue;
    }
    if (rule != 1) continue;
    std::istringstream words(line);
    std::string perms, owner;
    words >> perms >> owner;  // "[MS-DOS]" or "-rw-r--r--", then "*****/*****" or "1000/1000"
    ListedMember m;
    words >> m.size;
    std::string ratio, mon, day, yearOrTime;
    words >> ratio >> mon >> day >> yearOrTime;
    std::getline(words, m.name);
    m.name.erase(0, m.name.find_first_not_of(' '));
    if (m.name.empty() || m.name.back() == '/') continue;
    out.push_back(m);
  }
  return out;
}

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

// Regular files below `root`: lower-case base name -> content (the last one wins).
std::map<std::string, std::string> FilesByName(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& rel : ks::test::ListTree(root))
    out[ks::win32::SjisLower(BaseName(rel))] = ReadFile(root / rel);
  return out;
}

// Archives of the corpus that cannot extract, and why.
int Expected(const std::string& name) {
  if (name.find("symlink") != std::string::npos) return lha::kErrUnsafeName;
  // liblhasa 0.3.1 cannot decode these two (its own lha command fails on them too).
  if (name == "unlha32/lh2.lzh" || name == "unlha32/lh3.lzh") return lha::kErrUnsupported;
  return lha::kOk;
}

TEST(LhaCorpus, EveryMemberExtractsWithItsListedSizeAndToolsAgree) {
  const fs::path corpus = ks::test::CorpusDir();
  ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
  int archives = 0;
  for (const auto& tool : fs::directory_iterator(corpus)) {
    if (!tool.is_directory()) continue;
    std::map<std::string, std::string> seen;  // base name -> bytes, within one tool
    for (const auto& entry : fs::directory_iterator(tool.path())) {
      const fs::path archive = entry.path();
      if (archive.extension() != ".lzh") continue;
      ++archives;
      const std::string label = tool.path().filename().string() + "/" + archive.filename().string();
      for (bool keepFolders : {true, false}) {
        TempDir dir;
        lha::Result r = lha::ExtractArchive(archive.string(), dir.str(), keepFolders);
        ASSERT_EQ(r.code, Expected(label)) << label << ": " << ks::win32::SjisToUtf8(r.message);
        if (r.code != lha::kOk) {
          EXPECT_FALSE(r.message.empty()) << label;
          EXPECT_TRUE(ks::test::ListTree(dir.path()).empty()) << label;
          continue;
        }
        auto files = FilesByName(dir.path());
        fs::path listing = archive;
        listing += ".list.txt";
        if (fs::exists(listing)) {
          auto listed = ReadListing(listing);
          ASSERT_FALSE(listed.empty()) << label;
          for (const auto& m : listed) {
            auto it = files.find(ks::win32::SjisLower(BaseName(m.name)));
            ASSERT_NE(it, files.end()) << label << ": " << m.name;
            EXPECT_EQ(it->second.size(), m.size) << label << ": " << m.name;
          }
          if (keepFolders) {
            EXPECT_EQ(ks::test::ListTree(dir.path()).size(), listed.size()) << label;
          }
        }
        for (const auto& [name, bytes] : files) {
          auto [it, fresh] = seen.emplace(name, bytes);
          if (!fresh) {
            EXPECT_TRUE(it->second == bytes) << label << ": " << name << " differs";
          }
        }
      }
    }
  }
  EXPECT_GE(archives, 60);
}

// Debian's lhasa command on the same archive: every file it writes, we write with the same
// bytes (names compared ignoring case: it lowers MS-DOS capitals), and nothing more. Archives
// we refuse are refused for safety or because liblhasa cannot read them.
TEST(LhaCorpus, ExtractsTheBytesThatLhasaExtracts) {
  if (std::system("lhasa --version >/dev/null 2>&1 || command -v lhasa >/dev/null") != 0)
    GTEST_SKIP() << "the lhasa command is not installed (scripts/setup.sh installs it)";
  std::vector<fs::path> archives;
  for (const auto& e : fs::recursive_directory_iterator(ks::test::CorpusDir()))
    if (e.path().extension() == ".lzh") archives.push_back(e.path());
  // (sjis_names.lzh is left out: liblhasa splits Shift-JIS characters at a 0x5C second byte,
  // which we keep; ShiftJisNamesAreKeptByteForByte covers it.)
  for (const char* sound : {"pmarc_padding.lzh", "os9_block_rest.lzh", "maclha_macbinary.lzh", "larc.lzs", "pmarc.pma"})
    archives.push_back(kRegression / sound);
  std::sort(archives.begin(), archives.end());
  auto tree = [](const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& rel : ks::test::ListTree(root)) out[ks::win32::SjisLower(rel)] = ReadFile(root / rel);
    return out;
  };
  int compared = 0;
  for (const auto& archive : archives) {
    const std::string label = archive.parent_path().filename().string() + "/" + archive.filename().string();
    TempDir ours;
    TempDir theirs;
    lha::Result r = lha::ExtractArchive(archive.string(), ours.str(), true);
    const int rc = std::system(("cd '" + theirs.str() + "' && lhasa xq '" + archive.string() + "' >/dev/null 2>&1").c_str());
    if (r.code != lha::kOk) {
      EXPECT_NE(Expected(label), lha::kOk) << label << ": " << ks::win32::SjisToUtf8(r.message);
      continue;
    }
    if (rc != 0) continue;
    const auto mine = tree(ours.path());
    const auto lhasa = tree(theirs.path());
    if (label == "lha_unix114i/h0_subdir.lzh") {
      // liblhasa alone stops at the nameless folder header that starts it and writes nothing.
      for (const auto& [name, bytes] : lhasa) EXPECT_EQ(mine.count(name) ? mine.at(name) : "(missing)", bytes) << label;
      EXPECT_EQ(mine.size(), 1u) << label;
    } else {
      EXPECT_EQ(mine, lhasa) << label;
    }
    ++compared;
  }
  EXPECT_GE(compared, 50);
}

TEST(LhaCorpus, FoldersOfTheArchiveAreCreatedInsideTheDestination) {
  for (const char* rel : {"explzh_723/h2_subdir.lzh", "lha213/subdir.lzh", "lhmelt_16536/h0_subdir.lzh"}) {
    TempDir dir;
    lha::Result r = lha::ExtractArchive((ks::test::CorpusDir() / rel).string(), dir.str(), true);
    ASSERT_EQ(r.code, lha::kOk) << rel;
    // MS-DOS tools store capitals; the names are kept as stored and found ignoring case.
    auto tree = ks::test::ListTree(dir.path());
    ASSERT_EQ(tree.size(), 1u) << rel;
    EXPECT_EQ(ks::win32::SjisLower(tree[0]), "subdir/subdir2/hello.txt") << rel;
    EXPECT_EQ(ReadFile(dir / tree[0]), "hello world\n") << rel;
  }
}

// The archives of the regression folder that are not hostile.
const std::set<std::string> kSound = {"lh5.lzh", "sjis_names.lzh", "pmarc_padding.lzh", "os9_block_rest.lzh",
                                      "maclha_macbinary.lzh", "amiga_dirs_bug.lzh"};

struct HostileCase {
  const char* file;
  std::set<int> codes;
  std::vector<std::string> written;  // what may be in the destination afterwards
};

// Each hazard fails with a message, writes nothing outside the destination, leaves no temporary
// file, and never leaves a damaged member under its final name.
TEST(LhaRegression, HostileArchivesAreRefused) {
  const HostileCase cases[] = {
      {"abspath.lzh", {lha::kErrUnsafeName}, {}},
      {"abspath_drive.lzh", {lha::kErrUnsafeName}, {}},
      {"bad_header.lzh", {lha::kErrDamaged}, {}},
      {"crc_error.lzh", {lha::kErrCrc}, {"first.txt"}},
      {"dotdot.lzh", {lha::kErrUnsafeName}, {}},
      {"dotdot_level2.lzh", {lha::kErrUnsafeName}, {}},
      {"empty.lzh", {lha::kErrNotArchive}, {}},
      {"end_mark_only.lzh", {lha::kErrNotArchive}, {}},
      {"length_lie.lzh", {lha::kErrDamaged}, {}},
      {"lh5_damaged.lzh", {lha::kErrCrc, lha::kErrDamaged}, {}},
      {"lh5_truncated.lzh", {lha::kErrDamaged}, {}},
      {"not_lzh.lzh", {lha::kErrNotArchive}, {}},
      {"symlink.lzh", {lha::kErrUnsafeName}, {}},
      {"truncated.lzh", {lha::kErrDamaged}, {}},
      {"unknown_method.lzh", {lha::kErrUnsupported, lha::kErrNotArchive}, {}},
      {"cut_at_member.lzh", {lha::kErrDamaged}, {}},
      {"control_chars.lzh", {lha::kErrUnsafeName}, {}},
      {"windows_chars.lzh", {lha::kErrUnsafeName}, {}},
      {"device_name.lzh", {lha::kErrUnsafeName}, {}},
  };
  std::set<std::string> covered;
  for (const auto& c : cases) {
    for (bool keepFolders : {true, false}) {
      TempDir sandbox;
      const fs::path dest = sandbox / "install/cmd";
      fs::create_directories(dest);
      WriteFile(sandbox / "install/keep.txt", "kept");
      lha::Result r = lha::ExtractArchive((kRegression / c.file).string(), dest.string(), keepFolders);
      EXPECT_TRUE(c.codes.count(r.code)) << c.file << " gave " << r.code;
      EXPECT_FALSE(r.message.empty()) << c.file;
      EXPECT_EQ(ks::test::ListTree(dest), c.written) << c.file;
      std::vector<std::string> all = ks::test::ListTree(sandbox.path());
      std::vector<std::string> expectAll{"install/keep.txt"};
      for (const auto& w : c.written) expectAll.push_back("install/cmd/" + w);
      std::sort(expectAll.begin(), expectAll.end());
      EXPECT_EQ(all, expectAll) << c.file;
      EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
      // A destination that does not exist yet is not created for an archive refused for its names.
      r = lha::ExtractArchive((kRegression / c.file).string(), (sandbox / "install/new").string(), keepFolders);
      EXPECT_NE(r.code, lha::kOk) << c.file;
      if (r.code == lha::kErrUnsafeName) {
        EXPECT_FALSE(fs::exists(sandbox / "install/new")) << c.file;
      }
    }
    covered.insert(c.file);
  }
  // Every hostile archive of the folder is in the table above.
  for (const auto& e : fs::directory_iterator(kRegression)) {
    std::string name = e.path().filename().string();
    if (e.path().extension() == ".lzh" && !kSound.count(name)) {
      EXPECT_TRUE(covered.count(name)) << name << " has no row";
    }
  }
}

// LArc and PMarc write no end mark: their archives extract whole (the bytes compared with
// lhasa's in ExtractsTheBytesThatLhasaExtracts). Cut anywhere inside a header or inside data,
// such an archive is still refused with nothing written; cut exactly after a member there is
// nothing in these formats that tells, and what is there is extracted whole.
TEST(LhaRegression, LArcAndPMarcNeedNoEndMarkButACutOneIsRefused) {
  for (const char* name : {"larc.lzs", "pmarc.pma"}) {
    const std::string bytes = ReadFile(kRegression / name);
    TempDir whole;
    lha::Result r = lha::ExtractArchive((kRegression / name).string(), whole.str(), false);
    ASSERT_EQ(r.code, lha::kOk) << name << ": " << ks::win32::SjisToUtf8(r.message);
    const auto members = ks::test::ListTree(whole.path());
    ASSERT_GE(members.size(), 2u) << name;
    // Where each member ends: after its header (first byte: the header's length) and its data.
    std::set<std::size_t> boundaries;
    for (std::size_t at = 0; at < bytes.size();) {
      const auto headerLength = static_cast<unsigned char>(bytes[at]);
      std::uint32_t packed = 0;
      std::memcpy(&packed, bytes.data() + at + 7, 4);
      at += headerLength + 2 + packed;
      boundaries.insert(at);
    }
    ASSERT_EQ(boundaries.size(), members.size()) << name;
    int refused = 0;
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      TempDir dir;
      WriteFile(dir / name, bytes.substr(0, cut));
      r = lha::ExtractArchive((dir / name).string(), (dir / "dest").string(), false);
      if (boundaries.count(cut) != 0) {
        EXPECT_EQ(r.code, lha::kOk) << name << " cut at " << cut;
        continue;
      }
      // (Cut inside the first header's fixed part, it is no longer recognisable as an archive.)
      EXPECT_TRUE(r.code == lha::kErrDamaged || (cut < 22 && r.code == lha::kErrNotArchive))
          << name << " cut at " << cut << ": " << ks::win32::SjisToUtf8(r.message);
      EXPECT_FALSE(fs::exists(dir / "dest")) << name << " cut at " << cut;
      ++refused;
    }
    // Every cut but those after a member (the last boundary is the whole file, not a cut).
    EXPECT_EQ(refused, static_cast<int>(bytes.size()) - static_cast<int>(boundaries.size())) << name;
  }
  // An LHA archive still needs its end mark.
  TempDir dir;
  lha::Result r = lha::ExtractArchive((kRegression / "cut_at_member.lzh").string(), dir.str(), false);
  EXPECT_EQ(r.code, lha::kErrDamaged);
  EXPECT_NE(r.message.find(Sjis("終わりの印がありません")), std::string::npos);
}

// Shift-JIS member names (with 0x5C second bytes) are the system's names: on disk they are
// UTF-8, as every file name the platform layer makes.
TEST(LhaRegression, ShiftJisNamesLandAsUtf8Names) {
  TempDir dir;
  lha::Result r = lha::ExtractArchive((kRegression / "sjis_names.lzh").string(), dir.str(), true);
  ASSERT_EQ(r.code, lha::kOk) << ks::win32::SjisToUtf8(r.message);
  EXPECT_EQ(ks::test::ListTree(dir.path()), (std::vector<std::string>{"表/ソフト.DLL", "表示/ア.TXT"}));
  TempDir flat;
  r = lha::ExtractArchive((kRegression / "sjis_names.lzh").string(), flat.str(), false);
  ASSERT_EQ(r.code, lha::kOk);
  EXPECT_EQ(ks::test::ListTree(flat.path()), (std::vector<std::string>{"ア.TXT", "ソフト.DLL"}));
}

TEST(LhaRegression, ADamagedMemberLeavesThePreviousFileAsItWas) {
  TempDir dir;
  WriteFile(dir / "second.txt", "previous version");
  lha::Result r = lha::ExtractArchive((kRegression / "crc_error.lzh").string(), dir.str(), false);
  EXPECT_EQ(r.code, lha::kErrCrc);
  EXPECT_EQ(ReadFile(dir / "second.txt"), "previous version");
  EXPECT_EQ(ks::test::ListTree(dir.path()), (std::vector<std::string>{"first.txt", "second.txt"}));
}

// x mode through a folder of the destination that is a symbolic link: refused before anything
// is created, outside (where the link leads) and inside alike.
TEST(LhaRegression, ALinkInsideTheDestinationDoesNotLeadOut) {
  TempDir sandbox;
  fs::create_directories(sandbox / "dest");
  fs::create_directories(sandbox / "outside");
  fs::create_directory_symlink(sandbox / "outside", sandbox / "dest/subdir");
  lha::Result r = lha::ExtractArchive((ks::test::CorpusDir() / "lha213/subdir.lzh").string(),
                                      (sandbox / "dest").string(), true);
  EXPECT_EQ(r.code, lha::kErrUnsafeName);
  EXPECT_TRUE(fs::is_empty(sandbox / "outside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(sandbox / "dest"), fs::directory_iterator()), 1);
}

// Layouts of other LHA tools that are sound: they extract as lhasa extracts them.
TEST(LhaRegression, LayoutsOfOtherToolsExtract) {
  const std::string text = [] {
    std::string t;
    for (int i = 0; i < 8; ++i) t += "update payload\r\n";
    return t;
  }();
  struct Case {
    const char* file;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"pmarc_padding.lzh", {"first.txt", "second.txt"}},  // ^Z after the end mark
      {"os9_block_rest.lzh", {"first.txt"}},               // a disk block's rest after the end mark
      {"maclha_macbinary.lzh", {"notes.txt"}},             // the MacBinary header is not part of the file
      // A folder entry stored as a nameless file: liblhasa alone stops reading there.
      {"amiga_dirs_bug.lzh", {"MainDir/00_File.txt", "MainDir/04_File.txt"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    lha::Result r = lha::ExtractArchive((kRegression / c.file).string(), dir.str(), true);
    ASSERT_EQ(r.code, lha::kOk) << c.file << ": " << ks::win32::SjisToUtf8(r.message);
    EXPECT_EQ(ks::test::ListTree(dir.path()), c.files) << c.file;
    for (const auto& f : c.files) EXPECT_EQ(ReadFile(dir / f), text) << c.file << " " << f;
  }
  TempDir dir;
  ASSERT_EQ(lha::ExtractArchive((kRegression / "amiga_dirs_bug.lzh").string(), dir.str(), true).code, lha::kOk);
  EXPECT_TRUE(fs::is_directory(dir / "MainDir/02_EmptyDir"));
}

// What the progress callback was told, call by call.
struct ProgressLog {
  std::vector<std::uint64_t> done;
  std::set<std::uint64_t> totals;
  lha::ExtractProgress Callback() {
    return [this](std::uint64_t d, std::uint64_t t) {
      done.push_back(d);
      totals.insert(t);
    };
  }
};

// Archives of other tools: the report rises with every piece the decoder hands out, within a
// large member too (the 1.2 MB long.txt of several tools), against one total, the listed sizes
// of the members, and reaches it at the end.
TEST(LhaProgress, RisesWithinMembersToTheListedTotal) {
  int withLargeMember = 0;
  for (const auto& e : fs::recursive_directory_iterator(ks::test::CorpusDir())) {
    const fs::path archive = e.path();
    if (archive.extension() != ".lzh") continue;
    fs::path listing = archive;
    listing += ".list.txt";
    const std::string label = archive.parent_path().filename().string() + "/" + archive.filename().string();
    if (!fs::exists(listing) || Expected(label) != lha::kOk) continue;
    std::uint64_t listed = 0;
    std::uint64_t largest = 0;
    for (const auto& m : ReadListing(listing)) {
      listed += m.size;
      largest = std::max(largest, m.size);
    }
    for (bool keepFolders : {true, false}) {
      TempDir dir;
      ProgressLog log;
      lha::Result r = lha::ExtractArchive(archive.string(), dir.str(), keepFolders, log.Callback());
      ASSERT_EQ(r.code, lha::kOk) << label;
      if (listed == 0) continue;
      ASSERT_FALSE(log.done.empty()) << label;
      EXPECT_EQ(log.totals, std::set<std::uint64_t>{listed}) << label;
      EXPECT_TRUE(std::is_sorted(log.done.begin(), log.done.end()) &&
                  std::adjacent_find(log.done.begin(), log.done.end()) == log.done.end())
          << label << ": the report does not rise at every call";
      EXPECT_EQ(log.done.back(), listed) << label;
      // A member of more than one piece is reported piece by piece, not only at its end.
      EXPECT_GE(log.done.size(), (largest + 65535) / 65536) << label;
    }
    if (largest > 4 * 65536) ++withLargeMember;
  }
  EXPECT_GE(withLargeMember, 4);
}

// A damaged archive is reported as far as it was decoded and fails all the same; one refused
// for its names or its headers reports nothing, since nothing was decoded.
TEST(LhaProgress, DamagedAndRefusedArchives) {
  struct Case {
    const char* file;
    bool decodes;  // some member data is decoded before the failure
  };
  const Case cases[] = {{"crc_error.lzh", true}, {"lh5_damaged.lzh", true}, {"dotdot.lzh", false},
                        {"symlink.lzh", false},  {"truncated.lzh", false},  {"bad_header.lzh", false}};
  for (const auto& c : cases) {
    TempDir dir;
    ProgressLog log;
    lha::Result r = lha::ExtractArchive((kRegression / c.file).string(), dir.str(), false, log.Callback());
    EXPECT_NE(r.code, lha::kOk) << c.file;
    EXPECT_EQ(!log.done.empty(), c.decodes) << c.file;
    for (std::uint64_t d : log.done) EXPECT_LE(d, *log.totals.rbegin()) << c.file;
  }
}

// Whatever file operation fails, the target holds its old or its complete new content, no
// temporary file is left and the failure is reported.
TEST(LhaFaults, EveryFailingCallLeavesOldOrNew) {
  const std::string fresh = [] {
    TempDir d;
    EXPECT_EQ(lha::ExtractArchive((kRegression / "lh5.lzh").string(), d.str(), false).code, lha::kOk);
    return ReadFile(d / "payload.txt");
  }();
  ASSERT_EQ(fresh.size(), 44573u);
  for (int n = 1;; ++n) {
    TempDir dir;
    WriteFile(dir / "payload.txt", "old");
    ks::win32::FaultyFileOps faults(n);
    lha::Result r;
    {
      ks::win32::ScopedFileOps scope(faults);
      r = lha::ExtractArchive((kRegression / "lh5.lzh").string(), dir.str(), false);
    }
    EXPECT_EQ(ks::test::ListTree(dir.path()), std::vector<std::string>{"payload.txt"}) << n;
    if (!faults.fired()) {
      EXPECT_EQ(r.code, lha::kOk);
      EXPECT_TRUE(ReadFile(dir / "payload.txt") == fresh);
      break;
    }
    EXPECT_NE(r.code, lha::kOk) << n;
    EXPECT_FALSE(r.message.empty()) << n;
    EXPECT_EQ(ReadFile(dir / "payload.txt"), "old") << n;
  }
}

struct ParseCase {
  const char* line;
  bool ok;
  char command;
  const char* archive;
  const char* destination;
  const char* work;
};

TEST(LhaCommandLine, ParsesQuotedNamesAndSwitches) {
  const ParseCase cases[] = {
      {"e -mcw/tmp \"/media/fd/START3\" \"/srv/orvel 5/cmd\\\"", true, 'e', "/media/fd/START3", "/srv/orvel 5/cmd\\", "/tmp"},
      {"e -mcwC:\\WINDOWS \"A:CMD\" \"C:\\ORVEL\\cmd\\\"", true, 'e', "A:CMD", "C:\\ORVEL\\cmd\\", "C:\\WINDOWS"},
      {"X   -m1 -c  a.lzh   out/", true, 'x', "a.lzh", "out/", ""},
      {"e a.lzh", true, 'e', "a.lzh", "", ""},
      {"l a.lzh", false, 0, "", "", ""},
      {"e", false, 0, "", "", ""},
      {"", false, 0, "", "", ""},
      {"e -q a.lzh", false, 0, "", "", ""},
      {"e \"a.lzh", false, 0, "", "", ""},
      {"e a.lzh b.txt", false, 0, "", "", ""},
  };
  for (const auto& c : cases) {
    lha::CommandLine cmd;
    std::string message;
    bool ok = lha::ParseCommandLine(c.line, cmd, message);
    EXPECT_EQ(ok, c.ok) << c.line;
    if (!ok) {
      EXPECT_FALSE(message.empty()) << c.line;
      continue;
    }
    EXPECT_EQ(cmd.command, c.command) << c.line;
    EXPECT_EQ(cmd.archive, c.archive) << c.line;
    EXPECT_EQ(cmd.destination, c.destination) << c.line;
    EXPECT_EQ(cmd.workFolder, c.work) << c.line;
  }
  // "表" ends with a 0x5C byte that is not a separator: a file pattern, not a destination.
  lha::CommandLine cmd;
  std::string message;
  EXPECT_FALSE(lha::ParseCommandLine("e a.lzh " + Sjis("表"), cmd, message));
}

// Names a Windows installation cannot hold, through the command entry as the updater calls it:
// each archive (a sound member first, then the hostile one) is refused with its code and a
// message that says why, before anything is written: the destination is not even created, or an
// existing one keeps exactly what it held.
TEST(LhaCommandEntry, NamesWindowsCannotHoldAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> names;  // Shift-JIS bytes, after the sound member
    const char* command;             // "e" or "x"
    const char* existing;            // a file already in the destination, or nullptr
    const char* message;             // part of the message (UTF-8)
  };
  const char* trailing = "終わりが点か空白";
  const char* device = "Windows の装置名";
  const char* notSjis = "Shift-JIS の文字として読めません";
  const char* twins = "大文字と小文字だけが違い";
  const Case cases[] = {
      {{"EVIL."}, "e", nullptr, trailing},
      {{"EVIL "}, "e", nullptr, trailing},
      {{"SUB.\\A.TXT"}, "x", nullptr, trailing},
      {{"SUB \\A.TXT"}, "x", nullptr, trailing},
      {{"CON"}, "e", nullptr, device},
      {{"con.txt"}, "e", nullptr, device},
      {{"CON .TXT"}, "e", nullptr, device},
      {{"CONIN$"}, "e", nullptr, device},
      {{"conout$.log"}, "e", nullptr, device},
      {{"NUL.TAR.GZ"}, "e", nullptr, device},
      {{"PRN"}, "e", nullptr, device},
      {{"Aux.h"}, "e", nullptr, device},
      {{"COM1"}, "e", nullptr, device},
      {{"COM9.TXT"}, "e", nullptr, device},
      {{"LPT1"}, "e", nullptr, device},
      {{"lpt9.x"}, "e", nullptr, device},
      {{"DIR\\NUL\\A.TXT"}, "x", nullptr, device},
      {{"TWIN.TXT", "twin.txt"}, "e", nullptr, twins},
      {{"SUB\\A.TXT", "sub\\B.TXT"}, "x", nullptr, twins},
      {{"A\\TWIN.TXT", "B\\twin.txt"}, "e", nullptr, twins},  // e puts both in one folder
      {{"README.TXT"}, "e", "readme.txt", "大文字と小文字だけが違う"},
      {{"\x81 X.TXT"}, "e", nullptr, notSjis},       // a lead byte without its second byte
      {{"X\x80.TXT"}, "e", nullptr, notSjis},
      {{"X\xA0.TXT"}, "e", nullptr, notSjis},
      {{"\xFF.TXT"}, "e", nullptr, notSjis},
      {{"\x81\xFFX.TXT"}, "x", nullptr, notSjis},  // 0xFF is no folder separator in a file name
      {{"X\xFD\xFD.TXT"}, "e", nullptr, notSjis},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> members{{"GOOD.TXT", "good"}};
    for (const auto& name : c.names) members.push_back({name, "hostile"});
    TempDir dir;
    WriteFile(dir / "HOSTILE.LZH", ks::test::MakeLzh(members));
    const fs::path dest = dir / "dest";
    if (c.existing != nullptr) WriteFile(dest / c.existing, "kept");
    const std::string label = ks::win32::SjisToUtf8(c.names.back());
    const std::string line =
        std::string(c.command) + " \"" + (dir / "HOSTILE.LZH").string() + "\" \"" + dest.string() + "/\"";
    char out[256] = {};
    EXPECT_EQ(UnlhaCommand(nullptr, line.c_str(), out, sizeof out), lha::kErrUnsafeName) << label;
    EXPECT_NE(std::string(out).find(Sjis(c.message)), std::string::npos) << label << ": " << ks::win32::SjisToUtf8(out);
    EXPECT_NE(std::string(out).find(Sjis("展開しません")), std::string::npos) << label;
    if (c.existing == nullptr) {
      EXPECT_FALSE(fs::exists(dest)) << label;
    } else {
      EXPECT_EQ(ks::test::ListTree(dest), std::vector<std::string>{c.existing}) << label;
      EXPECT_EQ(ReadFile(dest / c.existing), "kept") << label;
    }
  }
  // The same name twice is a later copy of one member, and Shift-JIS names stay allowed.
  TempDir dir;
  WriteFile(dir / "SOUND.LZH", ks::test::MakeLzh({{"SAME.TXT", "1"}, {"SAME.TXT", "2"}, {Sjis("説明.TXT"), "3"}}));
  const std::string line = "e \"" + (dir / "SOUND.LZH").string() + "\" \"" + (dir / "dest").string() + "/\"";
  char out[256] = {};
  EXPECT_EQ(UnlhaCommand(nullptr, line.c_str(), out, sizeof out), 0) << ks::win32::SjisToUtf8(out);
  EXPECT_EQ(ReadFile(dir / "dest/SAME.TXT"), "2");
  EXPECT_EQ(ReadFile(dir / "dest" / "説明.TXT"), "3");
}

TEST(LhaCommandEntry, ExtractsAddsLzhAndReportsInTheBuffer) {
  TempDir dir;
  fs::copy_file(kRegression / "lh5.lzh", dir / "PAYLOAD.LZH");
  fs::create_directories(dir / "my dest");
  const std::string line = "e -mcw/tmp \"" + (dir / "payload").string() + "\" \"" + (dir / "my dest").string() + "/\"";
  char out[256] = "garbage";
  EXPECT_EQ(UnlhaCommand(nullptr, line.c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(fs::file_size(dir / "my dest/payload.txt"), 44573u);

  const std::string missing = "e \"" + (dir / "nothing").string() + "\" \"" + dir.str() + "/\"";
  EXPECT_NE(UnlhaCommand(nullptr, missing.c_str(), out, sizeof out), 0);
  EXPECT_NE(std::string(out).find(Sjis("見つかりません")), std::string::npos) << ks::win32::SjisToUtf8(out);
  // A short buffer holds whole characters only.
  char small[8];
  EXPECT_NE(UnlhaCommand(nullptr, missing.c_str(), small, sizeof small), 0);
  EXPECT_EQ(std::string(small), Sjis("書庫 ").substr(0, 5) + std::string(small + 5));
  EXPECT_LE(std::strlen(small), 7u);
  EXPECT_EQ(ks::win32::SjisTruncate(small, 7).size(), std::strlen(small));
}

// The command entry with a report: the updater's command line reports; -n turns it off; the
// report does not change what is written.
TEST(LhaCommandEntry, ReportsProgressUnlessToldNotTo) {
  TempDir dir;
  fs::copy_file(kRegression / "lh5.lzh", dir / "PAYLOAD.LZH");
  for (const char* switches : {"-mcw/tmp", "-mcw/tmp -n", "-n1 -m"}) {
    const bool silent = std::strstr(switches, "-n") != nullptr;
    const fs::path dest = dir / (std::string("out") + (silent ? "-n" : ""));
    fs::remove_all(dest);
    const std::string line = std::string("e ") + switches + " \"" + (dir / "payload").string() + "\" \"" + dest.string() + "/\"";
    ProgressLog log;
    char out[256] = "garbage";
    EXPECT_EQ(lha::CommandWithProgress(nullptr, line.c_str(), out, sizeof out, log.Callback()), 0) << line;
    EXPECT_STREQ(out, "") << line;
    EXPECT_EQ(fs::file_size(dest / "payload.txt"), 44573u) << line;
    if (silent) {
      EXPECT_TRUE(log.done.empty()) << line;
    } else {
      ASSERT_FALSE(log.done.empty()) << line;
      EXPECT_EQ(log.done.back(), 44573u) << line;
      EXPECT_EQ(log.totals, std::set<std::uint64_t>{44573u}) << line;
    }
  }
  // A failure is reported in the buffer as by UnlhaCommand.
  ProgressLog log;
  char out[256] = "garbage";
  const std::string missing = "e \"" + (dir / "nothing").string() + "\" \"" + dir.str() + "/\"";
  EXPECT_EQ(lha::CommandWithProgress(nullptr, missing.c_str(), out, sizeof out, log.Callback()), lha::kErrNoArchive);
  EXPECT_NE(std::string(out).find(Sjis("見つかりません")), std::string::npos);
  EXPECT_TRUE(log.done.empty());
}

TEST(LhaCommandEntry, OrdinalsBindTheEntries) {
  using SetMode = BOOL (*)(BOOL);
  auto mode6 = reinterpret_cast<SetMode>(UnlhaProcByOrdinal(6));
  auto mode8 = reinterpret_cast<SetMode>(UnlhaProcByOrdinal(8));
  ASSERT_NE(mode6, nullptr);
  ASSERT_NE(mode8, nullptr);
  EXPECT_EQ(UnlhaProcByOrdinal(301), reinterpret_cast<void*>(&UnlhaCommand));
  EXPECT_EQ(UnlhaProcByOrdinal(7), nullptr);
  mode6(0);
  mode8(1);
  EXPECT_EQ(UnlhaGetMode(6), 0);
  EXPECT_EQ(UnlhaGetMode(8), 1);
}

}  // namespace
