#pragma once
// What the window and its web-process extension (page_extension.cpp, a
// module of its own) agree on for handing large replies to the page.

namespace quillvane::shell {

// The window to the page: parameters (t) the token; one descriptor, a sealed
// file in memory holding the reply's JSON text and a NUL.
inline constexpr const char* kBulkReplyMessage = "quillvane:bulk-reply";
// The page to the window: parameters (t) the token that the page's message
// `{"bulk": token}` then names; one descriptor, a sealed file in memory
// holding the message's text and a NUL. A large message goes this way when the page
// finds the route's function (kBulkSendFunction) on its window.
inline constexpr const char* kBulkMessageMessage = "quillvane:bulk-message";
// The function the extension puts on the page's window: given the texts of a
// message in order, it sends them joined and answers their token, or -1 when
// it could not (the page then posts the message as usual).
inline constexpr const char* kBulkSendFunction = "__quillvaneSendLarge";
// The page to the window, once, when the extension is in place: (u) its protocol.
inline constexpr const char* kBulkReadyMessage = "quillvane:bulk-ready";
inline constexpr unsigned kBulkProtocol = 1;
// Smaller replies go the usual way: the route's own cost is a file and two
// messages, about a millisecond.
inline constexpr unsigned long kBulkMinBytes = 256 * 1024;
// The folder that holds the extension, seen from the folder of the program's
// file: beside it in the build tree, and where the install puts it (bin/ and
// lib/quillvane/web-extension/ under one prefix).
inline constexpr const char* kExtensionFolder = "web-extension";
inline constexpr const char* kInstalledExtensionFolder = "../lib/quillvane/web-extension";

}  // namespace quillvane::shell
