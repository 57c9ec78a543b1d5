/*
 * Exports a list of drawings in parallel by re-running this same executable once per drawing, each
 * child given the plug-in, drawing, output and transcript paths plus the shared options.
 * RunExportList parses the options and builds one Job per drawing, naming its output and
 * transcript after the drawing's stem in OUTDIR. It then keeps up to N children running and starts
 * another each time waitpid reports one ended. Each child's stdout and stderr go to a temporary
 * file, whose last line becomes the failure reason. A drawing counts as exported only when its
 * child exits 0 and leaves a non-empty output file.
 */
#include "export_list.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace kshost {

namespace {

constexpr const char* kUsage =
    "usage: kshost --export-list [--jobs N] [--state DIR] [--install DIR] [-l en|ja] PLUGIN OUTDIR DRAWING...\n"
    "  exports each DRAWING (JSON) with PLUGIN to OUTDIR/<name>.dwg, with its transcript beside it,\n"
    "  one kshost process per drawing, N at once (default: the number of cores);\n"
    "  a line per drawing as it ends ([done/all], failures on stderr), exit status 1 when any failed\n";

struct Job {
    std::string drawing;
    std::string output;
    std::string transcript;
    pid_t pid = -1;
    std::FILE* log = nullptr;  // the child's standard output and error
    // Set just before fork; the difference to the wait's end gives the seconds printed per
    // drawing.
    std::chrono::steady_clock::time_point started;
};

// Children run the same binary as this process; if the link cannot be read, the bare name is used,
// which execv takes relative to the current folder rather than searching PATH.
std::string SelfPath() {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("kshost") : p.string();
}

// The last non-empty line the child wrote (its reason when it failed).
std::string LastLine(std::FILE* f) {
    std::string all;
    // The child wrote through a shared file offset, which now sits at the end, so reading must
    // restart from the beginning.
    std::rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        all.append(buf, n);
        // Keeps memory bounded: past 1 MiB only the last 64 KiB stays (e.g. 1,048,577 bytes become
        // 65,536), still enough for the last line.
        if (all.size() > (1u << 20)) all.erase(0, all.size() - 65536);
    }
    while (!all.empty() && (all.back() == '\n' || all.back() == '\r')) all.pop_back();
    const std::size_t at = all.rfind('\n');
    return at == std::string::npos ? all : all.substr(at + 1);
}

bool Start(Job& job, const std::string& self, const std::vector<std::string>& common, const std::string& plugin) {
    job.log = std::tmpfile();
    if (job.log == nullptr) return false;
    std::vector<std::string> args = {self, plugin, "-d", job.drawing, "-a", job.output, "-t", job.transcript};
    args.insert(args.end(), common.begin(), common.end());
    // Unwritten stdio buffers would otherwise be copied into the child and written twice.
    std::fflush(nullptr);
    job.started = std::chrono::steady_clock::now();
    job.pid = ::fork();
    if (job.pid < 0) return false;
    if (job.pid == 0) {
        // The child's stdout and stderr both land in the job's temporary file.
        const int fd = ::fileno(job.log);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(self.c_str(), argv.data());
        std::fprintf(stderr, "kshost: cannot start %s: %s\n", self.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    return true;
}

}  // namespace

int RunExportList(int argc, char** argv) {
    unsigned jobs = std::thread::hardware_concurrency();
    if (jobs == 0) jobs = 1;
    std::vector<std::string> common, positional;
    // argv[1] is "--export-list" itself.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last has no value and falls through to the unknown-option error.
        const bool has_value = i + 1 < argc;
        if (a == "--jobs" && has_value) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            // Rejects trailing characters ("4x"), an empty value (parsed as 0) and anything
            // outside 1 to 256.
            if (*end != '\0' || n < 1 || n > 256) {
                std::fprintf(stderr, "kshost: --jobs: expected 1 to 256\n%s", kUsage);
                return 2;
            }
            jobs = static_cast<unsigned>(n);
        } else if ((a == "--state" || a == "--install" || a == "-l" || a == "--language") && has_value) {
            common.push_back(a);
            common.push_back(argv[++i]);
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "kshost: --export-list: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string plugin = positional[0];
    const fs::path outdir = positional[1];
    std::error_code ec;
    fs::create_directories(outdir, ec);
    if (!fs::is_directory(outdir)) {
        std::fprintf(stderr, "kshost: %s: cannot create the output folder\n", outdir.c_str());
        return 2;
    }
    std::vector<Job> all;
    std::set<std::string> names;
    for (std::size_t i = 2; i < positional.size(); ++i) {
        Job j;
        j.drawing = positional[i];
        const std::string stem = fs::path(j.drawing).stem().string();
        // Two drawings with the same stem (a/x.json, b/x.json) would write the same output, so the
        // list is refused before anything starts.
        if (!names.insert(stem).second) {
            std::fprintf(stderr, "kshost: %s: another drawing of the list is also named %s; each needs its own name\n",
                         j.drawing.c_str(), stem.c_str());
            return 2;
        }
        j.output = (outdir / (stem + ".dwg")).string();
        j.transcript = (outdir / (stem + ".transcript.json")).string();
        all.push_back(std::move(j));
    }

    const std::string self = SelfPath();
    std::map<pid_t, std::size_t> running;
    std::size_t next = 0, failed = 0, done = 0;
    // Progress: each drawing's line counts it ("[3/40] ..."); failures go to stderr.
    std::fprintf(stderr, "kshost: exporting %zu drawing(s), %u at once\n", all.size(), jobs);
    while (next < all.size() || !running.empty()) {
        while (next < all.size() && running.size() < jobs) {
            Job& j = all[next];
            std::error_code rm;
            // Removing a stale output makes the later existence check reflect only this run.
            fs::remove(j.output, rm);  // what is there afterwards is this run's
            if (!Start(j, self, common, plugin)) {
                // A job that cannot start counts as done and failed at once; errno comes from
                // tmpfile or fork.
                ++done;
                std::fprintf(stderr, "[%zu/%zu] %s: failed: cannot start a process (%s)\n", done, all.size(),
                             j.drawing.c_str(), std::strerror(errno));
                ++failed;
            } else {
                running[j.pid] = next;
            }
            ++next;
        }
        // When every remaining job failed to start, nothing is waited for and the loop condition
        // is re-checked.
        if (running.empty()) continue;
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) break;
        auto it = running.find(pid);
        // A pid not started by this loop is ignored.
        if (it == running.end()) continue;
        Job& j = all[it->second];
        running.erase(it);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - j.started).count();
        const std::string reason = LastLine(j.log);
        std::fclose(j.log);
        j.log = nullptr;
        std::error_code se;
        // The error_code overloads make a missing file read as not written instead of throwing.
        const bool written = fs::is_regular_file(j.output, se) && fs::file_size(j.output, se) > 0;
        ++done;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && written) {
            std::printf("[%zu/%zu] %s: exported to %s (%.1f s)\n", done, all.size(), j.drawing.c_str(),
                        j.output.c_str(), seconds);
        } else {
            ++failed;
            std::string why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                : "killed by signal " + std::to_string(WTERMSIG(status));
            // Exit status 0 without an output file still fails, with its own reason.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) why = "no file written";
            // Flushing stdout first keeps progress and failure lines in order on a shared
            // terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "[%zu/%zu] %s: failed (%s)%s%s\n", done, all.size(), j.drawing.c_str(), why.c_str(),
                         reason.empty() ? "" : ": ", reason.c_str());
        }
        std::fflush(stdout);
    }
    std::printf("%zu of %zu drawings exported\n", all.size() - failed, all.size());
    // Exit status 1 when any drawing failed, 0 otherwise.
    return failed == 0 ? 0 : 1;
}

}  // namespace kshost
