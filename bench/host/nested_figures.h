// A drawing of figures nested `depth` levels deep, each level placing `fan` references
// to the one below (some of them turned), with `fan` lines in the innermost figure and
// `fan` references to the outermost one on the top level: a file of a few kilobytes
// whose references expand to fan^(depth + 1) lines.
#pragma once

#include <string>

inline std::string NestedFiguresDrawing(int depth, int fan) {
    std::string s = "{\"format\": \"orvel-drawing\", \"version\": 1, \"elements\": [\n";
    auto num = [](double v) { return std::to_string(v); };
    s += " {\"type\": \"figure\", \"id\": \"f0\", \"base\": [0, 0], \"members\": [";
    for (int i = 0; i < fan; ++i)
        s += std::string(i ? ", " : "") + "{\"type\": \"line\", \"layer\": 1, \"color\": 3, \"p1\": [" + num(i) +
             ", 0], \"p2\": [" + num(i) + ", 10]}";
    s += "]}";
    auto refs = [&](int level) {
        std::string r;
        for (int i = 0; i < fan; ++i)
            r += std::string(i ? ", " : "") + "{\"type\": \"figure_ref\", \"layer\": 1, \"color\": 65535, \"definition\": \"f" +
                 std::to_string(level) + "\", \"scale\": 0.5, \"rotation\": " + (i % 3 == 1 ? "0.3" : "0") +
                 ", \"placement\": [" + num(12.0 * i) + ", " + num(3.0 * (i % 4)) + "]}";
        return r;
    };
    for (int level = 1; level < depth; ++level)
        s += ",\n {\"type\": \"figure\", \"id\": \"f" + std::to_string(level) + "\", \"base\": [0, 0], \"members\": [" +
             refs(level - 1) + "]}";
    s += ",\n " + refs(depth - 1) + "\n]}\n";
    return s;
}
