/*
 * Builds the extension archive in memory with libzip, writes it to a temporary file and hands that
 * file to the desktop. The manifest and the tools text are made from the same facts, so both carry
 * the same version and tool order, while the script and the icon are byte arrays linked into the
 * program. A failure at any step goes up as error text; success ends in a sentence for the user.
 */
#include "mcp/settings/bundle.hpp"

#include <zip.h>

#include <cerrno>
#include <memory>

#include "app/logging.hpp"
#include "platform/desktop.hpp"
#include "platform/files.hpp"
#include "platform/user_temp.hpp"

namespace quillvane::mcp {

namespace bundle_files {
// Generated at build time from src/mcp/bundle/.
extern const unsigned char kRelayScript[];
extern const size_t kRelayScriptSize;
extern const unsigned char kIcon[];
extern const size_t kIconSize;
}  // namespace bundle_files

namespace {

using nlohmann::json;

// The maker's site, named by the manifest as author and home page.
constexpr const char* kMakerUrl = "https://kestu.com";

// DOS dates pack the years since 1980 above bit 8, the month from bit 5 and the day below: 0x0021
// is year 0, month 1, day 1.
constexpr zip_uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr zip_uint16_t kDosTime = 0;       // 00:00:00
// Octal: 0100000 marks a regular file, 0644 gives its permissions. The Unix mode sits in the upper
// 16 bits of the external attributes, hence the shift where this is used.
constexpr zip_uint32_t kUnixFileMode = 0100644;

// With the replace handler invalid UTF-8 becomes U+FFFD; the default handler would throw from
// dump.
std::string pretty(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

// Copies the text first, because zip_error_fini may free the string that zip_error_strerror
// returned.
std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// zip_source_free drops one reference; the source itself goes when the last one is dropped.
struct SourceDeleter {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Source = std::unique_ptr<zip_source_t, SourceDeleter>;

}  // namespace

std::vector<json> tool_summaries(const std::vector<json>& definitions) {
  std::vector<json> out;
  out.reserve(definitions.size());
  for (const json& d : definitions) {
    json summary = json::object();
    for (const char* key : {"name", "description"}) {
      // An element that is no object still yields a summary, with two nulls, so the result keeps
      // one entry per definition.
      const bool has = d.is_object() && d.contains(key);
      summary[key] = has ? d.at(key) : json(nullptr);
    }
    out.push_back(std::move(summary));
  }
  return out;
}

std::string bundle_manifest_json(const BundleFacts& facts) {
  json manifest = json::object();
  manifest["author"] = {{"name", "Quillvane"}, {"url", kMakerUrl}};
  manifest["compatibility"] = {{"platforms", json::array({"linux"})}, {"runtimes", {{"node", ">=16.0.0"}}}};
  manifest["description"] =
      "Lets Claude look at your Quillvane disk scans and queue files for you to review. Claude cannot delete "
      "anything.";
  manifest["display_name"] = "Quillvane";
  manifest["homepage"] = kMakerUrl;
  manifest["icon"] = "icon.png";
  manifest["manifest_version"] = "0.3";
  manifest["name"] = "quillvane";
  manifest["server"] = {
      {"entry_point", "server/index.js"},
      {"mcp_config",
       {{"args", json::array({"${__dirname}/server/index.js"})}, {"command", "node"}, {"env", json::object()}}},
      {"type", "node"}};
  manifest["tools"] = tool_summaries(facts.tools);
  manifest["version"] = facts.version;
  return pretty(manifest);
}

std::string bundle_tools_json(const BundleFacts& facts) {
  json tools = json::object();
  tools["instructions"] = facts.instructions;
  tools["tools"] = facts.tools;
  tools["version"] = facts.version;
  return pretty(tools);
}

std::string_view relay_script() {
  return {reinterpret_cast<const char*>(bundle_files::kRelayScript), bundle_files::kRelayScriptSize};
}

std::string_view bundle_icon_png() {
  return {reinterpret_cast<const char*>(bundle_files::kIcon), bundle_files::kIconSize};
}

Result<std::string> mcpb_bundle_bytes(const BundleFacts& facts) {
  const std::string manifest = bundle_manifest_json(facts);
  const std::string tools = bundle_tools_json(facts);
  const std::pair<const char*, std::string_view> entries[] = {
      {"manifest.json", manifest},
      {"server/index.js", relay_script()},
      {"server/tools.json", tools},
      {"icon.png", bundle_icon_png()},
  };

  zip_error_t error;
  zip_error_init(&error);
  // The archive is made in memory; the source outlives the archive so its
  // bytes can be read once the archive is closed.
  Source target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target) return err(zip_error_text(&error));
  zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
  if (!archive) return err(zip_error_text(&error));
  // From here on errors are read from the archive or the source, so this record is finished with.
  zip_error_fini(&error);
  // The opened archive has taken over the first reference and drops it when closed or discarded.
  // This second one belongs to target; without it the bytes would be gone after zip_close and
  // target would free the source again.
  zip_source_keep(target.get());

  // Takes the text by value: zip_strerror points into the archive, which zip_discard frees.
  auto fail = [&](std::string text) -> Result<std::string> {
    zip_discard(archive);
    return err(std::move(text));
  };
  for (const auto& [name, data] : entries) {
    // The last argument 0 leaves the buffer with the caller, and libzip does not copy it. The data
    // is read only in zip_close, so manifest and tools must live until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!source) return fail(zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // zip_file_add takes the source over only when it succeeds; after a failure it must be freed
      // here.
      zip_source_free(source);
      return fail(zip_strerror(archive));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kUnixFileMode << 16) != 0)
      return fail(zip_strerror(archive));
  }
  // The entries are compressed and written at this point. A failed close leaves the archive open,
  // so it still has to be discarded.
  if (zip_close(archive) != 0) return fail(zip_strerror(archive));

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(target.get(), &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(target.get()) != 0)
    return err(zip_error_strerror(zip_source_error(target.get())));
  // The stat gives the finished size, and one read must fill it exactly; a short read counts as an
  // error, so a cut archive is not handed on.
  std::string bytes(static_cast<size_t>(st.size), '\0');
  const zip_int64_t n = zip_source_read(target.get(), bytes.data(), bytes.size());
  zip_source_close(target.get());
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return err(zip_error_strerror(zip_source_error(target.get())));
  return bytes;
}

Result<std::string> build_mcpb_bundle(const BundleFacts& facts) {
  auto bytes = mcpb_bundle_bytes(facts);
  if (!bytes) return std::move(bytes).take_error();
  return platform::write_user_temp_file(kBundleFileName, *bytes);
}

Result<std::string> mcp_install_claude_desktop_blocking(platform::Desktop& desktop, const BundleFacts& facts) {
  auto path = build_mcpb_bundle(facts);
  if (!path) return std::move(path).take_error();

  // The file must exist by now, as the question is asked about its path. Both desktop calls below
  // give an error text or nothing, so a set value means failure.
  if (!desktop.has_handler_for(*path)) {
    if (auto e = desktop.show_item(*path)) return err(std::move(*e));
    app::write_log("mcp: no app registered for .mcpb; showed the file instead");
    return std::string(
        "A folder has opened with Quillvane.mcpb selected. In Claude Desktop, open Settings, then Extensions, and "
        "drag the file into that window. Then click Install.");
  }
  if (!platform::exists(*path)) return err("Windows could not open the extension: " + platform::os_error_text(ENOENT));
  if (auto e = desktop.open_default(*path)) return err("Windows could not open the extension: " + *e);
  app::write_log("mcp: opened the Claude Desktop extension for install");
  return std::string("Claude Desktop's install screen should now be open. Click Install, then start a new chat.");
}

}  // namespace quillvane::mcp
