// Each module that links the library keeps its own common area, even when both are
// loaded with their symbols made global (as the host's loader might).
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

struct Probe {
    void* handle = nullptr;
    int (*init)(double) = nullptr;
    double (*eps)() = nullptr;
};

Probe Load(const char* path) {
    Probe p;
    p.handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (p.handle == nullptr) {
        ADD_FAILURE() << dlerror();
        return p;
    }
    p.init = reinterpret_cast<int (*)(double)>(dlsym(p.handle, "probe_init"));
    p.eps = reinterpret_cast<double (*)()>(dlsym(p.handle, "probe_eps"));
    return p;
}

TEST(ModuleState, OneCommonAreaPerModule) {
    Probe a = Load(PROBE_A);
    Probe b = Load(PROBE_B);
    ASSERT_TRUE(a.init && a.eps && b.init && b.eps);
    EXPECT_EQ(a.eps(), -1.0);
    EXPECT_EQ(b.eps(), -1.0);
    EXPECT_EQ(a.init(0.01), 1);
    EXPECT_EQ(a.eps(), 0.01);
    EXPECT_EQ(b.eps(), -1.0);  // b is still uninitialised
    EXPECT_EQ(b.init(0.05), 1);
    EXPECT_EQ(a.eps(), 0.01);
    EXPECT_EQ(b.eps(), 0.05);
    EXPECT_EQ(a.init(5.0), 0);  // refused in a only
    EXPECT_EQ(a.eps(), -1.0);
    EXPECT_EQ(b.eps(), 0.05);
    dlclose(b.handle);
    dlclose(a.handle);
}

}  // namespace
