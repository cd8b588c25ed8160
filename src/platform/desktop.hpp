#pragma once
// Desktop services: open with the default handler, show in the file manager,
// copy text. The window provides the real ones; the command test tool and CI
// use a recording fake, so no real program is ever started there.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::platform {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Each returns the error text on failure. Paths are real (native) paths.
  virtual std::optional<std::string> open_default(const std::string& native_path) = 0;
  virtual std::optional<std::string> show_item(const std::string& native_path) = 0;
  virtual std::optional<std::string> copy_text(const std::string& text) = 0;
  // Whether an application other than a generic archive handler is registered
  // for the content type guessed from the file name.
  virtual bool has_handler_for(const std::string& file_name) = 0;
};

// GIO's default handlers and the file manager's D-Bus ShowItems (falling back
// to opening the nearest existing folder). `copy` puts text on the clipboard
// (the window passes the GTK clipboard); without it copying fails.
std::shared_ptr<Desktop> make_system_desktop(std::function<std::optional<std::string>(const std::string&)> copy);

// Records every request and starts nothing.
class RecordingDesktop : public Desktop {
 public:
  struct Call {
    std::string action;  // "open", "show", "copy"
    std::string value;
  };
  std::optional<std::string> open_default(const std::string& p) override { return record("open", p); }
  std::optional<std::string> show_item(const std::string& p) override { return record("show", p); }
  std::optional<std::string> copy_text(const std::string& t) override { return record("copy", t); }
  bool has_handler_for(const std::string&) override { return handler_registered; }
  std::vector<Call> calls() const {
    std::lock_guard l(mutex_);
    return calls_;
  }
  bool handler_registered = false;
  std::function<void(const Call&)> on_call;

 private:
  std::optional<std::string> record(const char* action, const std::string& v) {
    Call c{action, v};
    {
      std::lock_guard l(mutex_);
      calls_.push_back(c);
    }
    if (on_call) on_call(c);
    return std::nullopt;
  }
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace quillvane::platform
