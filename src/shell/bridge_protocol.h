// The names that the shell and its web-process end of the command bridge
// (bridge_extension.cpp) agree on. A request is a message of the page named
// kRequest holding the bytes ("ay") of the request's JSON text; its reply is
// named kReply, holding the reply's bytes ("ay") when it is small, else its
// size ("t") with one memory file holding them; or kFailure, holding the
// bytes of the failure text.
#pragma once

namespace vd::shell::bridge {

inline constexpr const char* kRequest = "verdalis-request";
inline constexpr const char* kReply = "verdalis-reply";
inline constexpr const char* kFailure = "verdalis-failure";
// The page's object: window.verdalisBridge.postMessage(text).
inline constexpr const char* kPageObject = "verdalisBridge";
// The extension's file, and the folder beside the executable where the build
// puts it (an installed program finds it under its library folder).
inline constexpr const char* kExtensionFile = "libverdalis-bridge.so";
inline constexpr const char* kBuildFolder = "web-extensions";

}  // namespace vd::shell::bridge
