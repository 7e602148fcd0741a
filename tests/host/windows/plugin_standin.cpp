// A plugin stand-in: the real registration entry point's name, recording the
// call and the registrar's plugin name. Built once per plugin with
// LW_STANDIN_ENTRY set to the entry point.
#include "test_record.h"
#include "vellum/vellum.h"

#if defined(LW_STANDIN_SHARED)
#define LW_STANDIN_EXPORT __declspec(dllexport)
#else
#define LW_STANDIN_EXPORT
#endif

#define LW_STRINGIFY2(x) #x
#define LW_STRINGIFY(x) LW_STRINGIFY2(x)

extern "C" LW_STANDIN_EXPORT void LW_STANDIN_ENTRY(VellumPluginRegistrarRef registrar)
{
    const char *name = registrar ? VellumPluginRegistrarGetName(registrar) : nullptr;
    testengine::record(std::string("register ") + LW_STRINGIFY(LW_STANDIN_ENTRY) + " " +
                       (name ? name : "(none)"));
}
