/*
 * Writes recorded flows to a text format and reads them back. Writer walks each flow's script and
 * transcript, its events, each dialog's template, its calls and the form state before and after
 * each call, recursing into the events nested in a call. Reader reads the same records in the same
 * order: each record starts with a keyword and gives counts of what follows, so it can size its
 * vectors first. Every string is written as lowercase hex, so Shift-JIS bytes, spaces and newlines
 * all survive whitespace-separated stream reading. Capture takes a snapshot of a Form without the
 * control templates, and Reader puts them back from the dialog's template.
 */
#include "recording.h"

#include <istream>
#include <ostream>
#include <sstream>

namespace windialogs {

// Takes a snapshot of everything the procedure sees. Each control's template is cleared, so a
// state does not repeat the template for every call; Reader restores it by index.
FormState Capture(const forms::Form& f) {
    FormState s;
    s.caption = f.caption();
    s.focus = f.focus();
    s.ended = f.ended();
    s.result = f.result();
    s.controls = f.controls();
    for (auto& c : s.controls) c.tmpl = forms::Control{};
    return s;
}

namespace {

// Every text as hex (the bytes are Shift-JIS and may hold anything); "-" for empty.
std::string Hex(const std::string& s) {
    // "-" stands for an empty text, because ">>" cannot read an empty token. The byte 0x41 becomes
    // "41".
    if (s.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        // The high nibble comes first, then the low one.
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Accepts only lowercase digits. An odd length or any other character fails; "-" gives an empty
// string.
bool Unhex(const std::string& h, std::string& out) {
    out.clear();
    if (h == "-") return true;
    if (h.size() % 2 != 0) return false;
    auto v = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < h.size(); i += 2) {
        const int a = v(h[i]), b = v(h[i + 1]);
        if (a < 0 || b < 0) return false;
        // For example, "8a" gives 8 * 16 + 10 = 138, stored as one char.
        out += static_cast<char>(a * 16 + b);
    }
    return true;
}

class Writer {
public:
    explicit Writer(std::ostream& out) : out_(out) {}

    // The script and transcript counts come before their lines, so Reader can size both vectors
    // before reading the lines.
    void Flows(const std::vector<Flow>& flows) {
        out_ << "flows " << flows.size() << "\n";
        for (const Flow& f : flows) {
            out_ << "flow " << Hex(f.name) << " " << (f.compare_transcript ? 1 : 0) << " " << f.script.size() << " "
                 << f.transcript.size() << "\n";
            for (const auto& l : f.script) out_ << Hex(l) << "\n";
            for (const auto& l : f.transcript) out_ << Hex(l) << "\n";
            Events(f.events);
        }
    }

private:
    void Events(const std::vector<Event>& events) {
        out_ << "events " << events.size() << "\n";
        for (const Event& e : events) {
            // Every event writes all of its fields, even those its kind does not use, so Reader
            // can parse one fixed shape.
            out_ << "event " << static_cast<int>(e.kind) << " " << Hex(e.text) << " " << Hex(e.caption) << " " << e.type
                 << " " << e.answer << " " << Hex(e.chosen_title) << "\n";
            // For a save dialog the request comes before the dialog record; Reader reads them in
            // this order.
            if (e.kind == Event::Kind::SaveDialog) Request(e.request);
            if (e.kind == Event::Kind::Dialog || e.kind == Event::Kind::SaveDialog) Dialog(*e.dialog);
        }
    }

    void Request(const forms::SaveFileRequest& r) {
        out_ << "request " << r.filters.size() << " " << r.filter_index << " " << Hex(r.file) << " " << Hex(r.file_title)
             << " " << Hex(r.initial_dir) << " " << Hex(r.title) << " " << r.flags << " " << Hex(r.def_ext) << "\n";
        for (const auto& [d, p] : r.filters) out_ << Hex(d) << " " << Hex(p) << "\n";
    }

    void Dialog(const DialogRecord& d) {
        const forms::Template& t = d.tmpl;
        out_ << "template " << Hex(t.name) << " " << Hex(t.caption) << " " << t.x << " " << t.y << " " << t.w << " "
             << t.h << " " << Hex(t.font) << " " << t.points << " " << t.controls.size() << "\n";
        // The five flags are run together into one token of 0s and 1s, which Reader requires to be
        // exactly 5 characters long.
        for (const auto& c : t.controls)
            out_ << c.id << " " << static_cast<int>(c.kind) << " " << c.x << " " << c.y << " " << c.w << " " << c.h << " "
                 << Hex(c.text) << " " << c.group_start << c.disabled << c.default_button << c.multiline << c.read_only
                 << "\n";
        out_ << "calls " << d.calls.size() << "\n";
        for (const Call& c : d.calls) {
            // After the before and after states come the call's nested events, written
            // recursively.
            out_ << "call " << c.id << " " << c.code << " " << (c.handled ? 1 : 0) << "\n";
            State(c.before);
            State(c.after);
            Events(c.nested);
        }
    }

    void State(const FormState& s) {
        out_ << "state " << Hex(s.caption) << " " << s.focus << " " << s.ended << " " << s.result << " "
             << s.controls.size() << "\n";
        for (const auto& c : s.controls) {
            // The three flags form one token. The colour is written as -1 when there is none, and
            // the item count and items follow on the same line.
            out_ << Hex(c.text) << " " << c.selection << " " << c.checked << c.enabled << c.visible << " "
                 << (c.colour ? static_cast<long long>(*c.colour) : -1LL) << " " << Hex(c.picture) << " "
                 << c.items.size();
            for (const auto& i : c.items) out_ << " " << Hex(i);
            out_ << "\n";
        }
    }

    std::ostream& out_;
};

class Reader {
public:
    explicit Reader(std::istream& in) : in_(in) {}
    std::string error;

    // The counts are read first, and the vectors are resized before their lines are read.
    bool Flows(std::vector<Flow>& flows) {
        std::size_t n = 0;
        if (!Word("flows") || !(in_ >> n)) return Fail("flows");
        for (std::size_t i = 0; i < n; ++i) {
            Flow f;
            std::size_t script = 0, transcript = 0;
            int compare = 0;
            if (!Word("flow") || !Text(f.name) || !(in_ >> compare >> script >> transcript)) return Fail("flow");
            f.compare_transcript = compare != 0;
            f.script.resize(script);
            f.transcript.resize(transcript);
            for (auto& l : f.script)
                if (!Text(l)) return Fail("script line");
            for (auto& l : f.transcript)
                if (!Text(l)) return Fail("transcript line");
            if (!Events(f.events)) return false;
            flows.push_back(std::move(f));
        }
        return true;
    }

private:
    // Only the first error is kept. When a nested reader has already failed, the outer levels just
    // return false.
    bool Fail(const std::string& what) {
        if (error.empty()) error = "malformed " + what;
        return false;
    }
    // Reads one token and compares it with the expected keyword.
    bool Word(const char* w) {
        std::string s;
        return static_cast<bool>(in_ >> s) && s == w;
    }
    bool Text(std::string& out) {
        std::string h;
        return static_cast<bool>(in_ >> h) && Unhex(h, out);
    }

    bool Events(std::vector<Event>& events) {
        std::size_t n = 0;
        if (!Word("events") || !(in_ >> n)) return Fail("events");
        for (std::size_t i = 0; i < n; ++i) {
            Event e;
            int kind = 0;
            if (!Word("event") || !(in_ >> kind) || !Text(e.text) || !Text(e.caption) || !(in_ >> e.type >> e.answer) ||
                !Text(e.chosen_title))
                return Fail("event");
            e.kind = static_cast<Event::Kind>(kind);
            if (e.kind == Event::Kind::SaveDialog && !Request(e.request)) return false;
            if (e.kind == Event::Kind::Dialog || e.kind == Event::Kind::SaveDialog) {
                e.dialog = std::make_shared<DialogRecord>();
                if (!Dialog(*e.dialog)) return false;
            }
            events.push_back(std::move(e));
        }
        return true;
    }

    bool Request(forms::SaveFileRequest& r) {
        std::size_t n = 0;
        std::string ext;
        if (!Word("request") || !(in_ >> n >> r.filter_index) || !Text(r.file) || !Text(r.file_title) ||
            !Text(r.initial_dir) || !Text(r.title) || !(in_ >> r.flags) || !Text(r.def_ext))
            return Fail("request");
        for (std::size_t i = 0; i < n; ++i) {
            std::string d, p;
            if (!Text(d) || !Text(p)) return Fail("filter");
            r.filters.emplace_back(d, p);
        }
        return true;
    }

    bool Dialog(DialogRecord& d) {
        forms::Template& t = d.tmpl;
        std::size_t n = 0;
        if (!Word("template") || !Text(t.name) || !Text(t.caption) || !(in_ >> t.x >> t.y >> t.w >> t.h) ||
            !Text(t.font) || !(in_ >> t.points >> n))
            return Fail("template");
        for (std::size_t i = 0; i < n; ++i) {
            forms::Control c;
            int kind = 0;
            std::string flags;
            if (!(in_ >> c.id >> kind >> c.x >> c.y >> c.w >> c.h) || !Text(c.text) || !(in_ >> flags) ||
                flags.size() != 5)
                return Fail("control");
            c.kind = static_cast<forms::Kind>(kind);
            c.group_start = flags[0] == '1';
            c.disabled = flags[1] == '1';
            c.default_button = flags[2] == '1';
            c.multiline = flags[3] == '1';
            c.read_only = flags[4] == '1';
            t.controls.push_back(c);
        }
        if (!Word("calls") || !(in_ >> n)) return Fail("calls");
        for (std::size_t i = 0; i < n; ++i) {
            Call c;
            int handled = 0;
            if (!Word("call") || !(in_ >> c.id >> c.code >> handled)) return Fail("call");
            c.handled = handled != 0;
            // The template is passed in so that each control state gets its template back.
            if (!State(c.before, t) || !State(c.after, t) || !Events(c.nested)) return false;
            d.calls.push_back(std::move(c));
        }
        return true;
    }

    bool State(FormState& s, const forms::Template& t) {
        std::size_t n = 0;
        int ended = 0;
        if (!Word("state") || !Text(s.caption) || !(in_ >> s.focus >> ended >> s.result >> n)) return Fail("state");
        s.ended = ended != 0;
        for (std::size_t i = 0; i < n; ++i) {
            forms::ControlState c;
            std::string flags;
            long long colour = -1;
            std::size_t items = 0;
            if (!Text(c.text) || !(in_ >> c.selection >> flags >> colour) || !Text(c.picture) || !(in_ >> items) ||
                flags.size() != 3)
                return Fail("control state");
            c.checked = flags[0] == '1';
            c.enabled = flags[1] == '1';
            c.visible = flags[2] == '1';
            // A negative colour means none; Writer writes -1 for that.
            if (colour >= 0) c.colour = static_cast<std::uint32_t>(colour);
            c.items.resize(items);
            for (auto& it : c.items)
                if (!Text(it)) return Fail("item");
            // The template is restored by index; a control beyond the template's controls keeps a
            // default one.
            if (i < t.controls.size()) c.tmpl = t.controls[i];
            s.controls.push_back(std::move(c));
        }
        return true;
    }

    std::istream& in_;
};

}  // namespace

void Write(std::ostream& out, const std::vector<Flow>& flows) { Writer(out).Flows(flows); }

// On the first malformed record this returns no value, dropping the flows read so far, and stores
// the error when a place for it was given.
std::optional<std::vector<Flow>> Read(std::istream& in, std::string* error) {
    Reader r(in);
    std::vector<Flow> flows;
    if (!r.Flows(flows)) {
        if (error != nullptr) *error = r.error;
        return std::nullopt;
    }
    return flows;
}

}  // namespace windialogs
