#pragma once
// One invocation of a program command, as the window (or the command test
// tool) delivers it to the dispatcher, and the reply that goes back.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/handle.hpp"

namespace quillvane::app {

struct Reply {
  bool ok = false;
  std::string body;  // ok: compact JSON text of the value; else the error text
  static Reply value(std::string json) { return {true, std::move(json)}; }
  static Reply error(std::string text) { return {false, std::move(text)}; }
};

// Called exactly once per invocation, from any thread.
using Resolver = std::function<void(Reply)>;

struct Invocation {
  std::string command;
  // The argument object; `raw_payload` marks a bytes payload instead of JSON.
  nlohmann::json args = nlohmann::json::object();
  bool raw_payload = false;
  std::string window = "main";
  Resolver resolve;
};

}  // namespace quillvane::app
