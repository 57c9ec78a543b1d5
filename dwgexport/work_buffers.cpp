/*
 * Keeps one export's state in globals: five fixed low-arena buffers, a list of allocations handed
 * to the library, and the curve vertex array. AllocateWorkBuffers frees everything first, and on a
 * partial failure frees again so nothing is left held. Pointers from ExportText and ExportBlock
 * stay valid only until the next FreeWorkBuffers or AllocateWorkBuffers.
 */
#include "work_buffers.h"

#include <cstring>
#include <vector>

#include "framework/lowmem.h"

namespace quarnex {

namespace {
WorkBuffers g_buffers;
std::vector<void*> g_owned;  // texts and arrays handed to the library during the export
std::vector<Pt> g_curve;
}  // namespace

std::vector<Pt>& CurveVertices() { return g_curve; }

WorkBuffers& Buffers() { return g_buffers; }

bool AllocateWorkBuffers() {
    FreeWorkBuffers();
    g_buffers.header = static_cast<unsigned char*>(KsLowAlloc(kHeaderBufferSize));
    g_buffers.attributes = static_cast<unsigned char*>(KsLowAlloc(kAttributeBufferSize));
    g_buffers.data = static_cast<unsigned char*>(KsLowAlloc(kDataBufferSize));
    g_buffers.table = static_cast<unsigned char*>(KsLowAlloc(kTableBufferSize));
    g_buffers.name = static_cast<char*>(KsLowAlloc(kNameBufferSize));
    if (g_buffers.header && g_buffers.attributes && g_buffers.data && g_buffers.table && g_buffers.name) return true;
    FreeWorkBuffers();
    return false;
}

void FreeWorkBuffers() {
    KsLowFree(g_buffers.header);
    KsLowFree(g_buffers.attributes);
    KsLowFree(g_buffers.data);
    KsLowFree(g_buffers.table);
    KsLowFree(g_buffers.name);
    g_buffers = WorkBuffers{};
    for (void* p : g_owned) KsLowFree(p);
    g_owned.clear();
    // Swapping with an empty vector releases the capacity too, not just the elements.
    std::vector<Pt>().swap(g_curve);
}

char* ExportText(const char* text) {
    char* copy = KsLowStrDup(text != nullptr ? text : "");
    // A failed copy is not recorded, and null is returned.
    if (copy != nullptr) g_owned.push_back(copy);
    return copy;
}

void* ExportBlock(std::size_t bytes) {
    void* p = KsLowAlloc(bytes);
    if (p != nullptr) g_owned.push_back(p);
    return p;
}

}  // namespace quarnex
