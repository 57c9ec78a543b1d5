// Whole exports in a test session: a drawing loaded into the host library, the export
// run, and the file read back.
#pragma once

#include <string>

#include "driver.h"
#include "export_fixture.h"
#include "model.h"
#include "readback.h"

namespace qtest {

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a drawing given as its element list (JSON text), by default with a sheet of
    // 420 × 297 at scale 1; `extra` adds top-level keys (", \"layers\": [...]").
    void Load(const std::string& elements, const std::string& extra = "",
              const std::string& header = R"({"sheet": [420, 297], "frame": [400, 277], "scale": 1})");
    // Runs ExportDrawing into <temp>/name and reads the result with our reader: 1 when the
    // whole drawing was written, else 0 (outcome_ tells why).
    int Export(const std::string& name = "out.dwg");
    const std::string& OutputPath() const { return out_; }

    std::string dir_;
    std::string out_;
    quarnex::ExportOutcome outcome_;
    txdwg::Drawing dwg_;
};

// Helpers over the read drawing.
const txdwg::Block* FindBlock(const txdwg::Drawing& d, const std::string& name);
std::string LayerName(const txdwg::Drawing& d, int index);
std::string LineTypeName(const txdwg::Drawing& d, int index);

}  // namespace qtest
