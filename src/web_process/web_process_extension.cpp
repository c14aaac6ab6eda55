// The program's extension of its web processes, which WebKit loads into each one (inside the
// sandbox) as it starts, before any page is made in it.
//
// The program's own process is not dumpable, so no other process of the same user may attach to it
// or read its memory; a web process holds as much (what the person types, secrets the page has
// shown), so it is made the same as the very first thing it does here. Each page then tells its
// view so, and a view that never hears it shows nothing of the program (DesktopApplication's
// on_page_committed): a process that could not be made so says why instead, and the program refuses
// it, as it refuses one the extension never reached. Not dumpable, its /proc files (its memory among them)
// belong to root; but the sandbox runs it in a user namespace made by the same user, and the kernel
// lets the owner of a user namespace trace what runs in it whether it is dumpable or not.
//
// Nor does the process tell its view so unless the name-lookup refusal, which the program has every
// process it starts preload, stands in front of the C library here: the loader leaves out a preload
// it cannot load with only a warning (a link removed meanwhile, a path it reads otherwise, a sandbox
// helper that drops the preload list), and the process would then look up whatever name a page's
// hint gave it. Checked in the process itself, since the sandbox hides it from the program.
//
// It also keeps the bridge to the page's main frame: a frame inside the page gets no message
// handler of its own. (A frame of the page's own origin may reach the main frame's objects, as the
// web allows; the invoke key, which only the main frame's bridge holds, refuses what it sends.)

#include <dlfcn.h>
#include <link.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <webkit2/webkit-web-extension.h>

#include "name_lookup_refusal/refused_entries.hpp"
#include "web_process/web_process_notice.hpp"

namespace {

// Before the frame's own scripts run: its `webkit.messageHandlers` is gone, and with it every
// handler of that frame.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* namespace_type = jsc_context_get_value(context, "WebKitNamespace");
  if (jsc_value_is_object(namespace_type)) {
    JSCValue* prototype = jsc_value_object_get_property(namespace_type, "prototype");
    if (jsc_value_is_object(prototype)) jsc_value_object_delete_property(prototype, "messageHandlers");
    g_object_unref(prototype);
  }
  g_object_unref(namespace_type);
  g_object_unref(context);
}

// Whether every entry of the C library that takes or gives a host name reaches the name-lookup
// refusal's definition in this process: what every call binds to is the first definition in the
// process's search order.
bool name_lookups_refused() {
  const link_map* refusal = quillora::definer_of(RTLD_DEFAULT, quillora::kNameLookupRefusalSymbol);
  return refusal != nullptr && quillora::first_entry_not_refused(RTLD_DEFAULT, refusal) == nullptr;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(quillora::kWebProcessProtectedMessage, nullptr),
                                       nullptr, nullptr, nullptr);
}

// `reason`: one of the reasons in web_process_notice.hpp.
void on_page_created_unprotected(WebKitWebExtension*, WebKitWebPage* page, gpointer reason) {
  auto* message = webkit_user_message_new(quillora::kWebProcessUnprotectedMessage,
                                          g_variant_new_string(static_cast<const char*>(reason)));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  // Said by withholding the word, and naming why: ending here would look to the program like a
  // crash, which it meets by loading the page again, into another process that fails the same way.
  const char* unprotected = nullptr;
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "Quillora's web process could not keep its memory to itself (%s): its pages are refused.\n",
                 std::strerror(errno));
    unprotected = quillora::kWebProcessStaysDumpable;
  } else if (!name_lookups_refused()) {
    std::fprintf(stderr,
                 "Quillora's web process runs without its name-lookup refusal, which the loader did not preload: "
                 "its pages are refused.\n");
    unprotected = quillora::kWebProcessLooksUpNames;
  }
  if (unprotected != nullptr) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created_unprotected),
                     const_cast<char*>(unprotected));
    return;
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
