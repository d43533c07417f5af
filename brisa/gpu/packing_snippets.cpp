// The WGSL storage-configuration source and the cutting of its snippets.
#include <stdexcept>

#include "brisa/gpu/packing_snippets.h"
#include "brisa_shaders.h"

namespace brisa {
namespace {

// Cuts one snippet out of the configuration source by searching for a marker made of the kind's
// prefix and the configuration's name. The prefixes must match the source's marker comments to the
// letter, spaces included, while the names from snippet_name appear just in the error text.
std::string_view marker_prefix(SnippetKind kind) {
  switch (kind) {
    case SnippetKind::ShField: return "sh field - ";
    case SnippetKind::ShUnpack: return "sh unpack - ";
    case SnippetKind::Cov3dField: return "cov3d field - ";
    case SnippetKind::Cov3dUnpack: return "cov3d unpack - ";
  }
  return {};
}

std::string_view snippet_name(SnippetKind kind) {
  switch (kind) {
    case SnippetKind::ShField: return "SH field";
    case SnippetKind::ShUnpack: return "SH unpack";
    case SnippetKind::Cov3dField: return "Cov3d field";
    case SnippetKind::Cov3dUnpack: return "Cov3d unpack";
  }
  return {};
}

}  // namespace

std::string_view gaussian_config_source() { return shaders::as_text(shaders::gaussian_configs_wgsl()); }

std::string shader_snippet(std::string_view config_source, SnippetKind kind,
                           std::string_view config_name) {
  std::string marker(marker_prefix(kind));
  marker += config_name;
  const std::size_t first = config_source.find(marker);
  // Starts after the first marker so that it can't find the same one again. A missing first marker
  // passes npos on, so one check covers both cases.
  const std::size_t second =
      first == std::string_view::npos ? first : config_source.find(marker, first + marker.size());
  if (second == std::string_view::npos) {
    throw std::logic_error(std::string(snippet_name(kind)) + " snippet not found for configuration '" +
                           std::string(config_name) + "'");
  }
  // For the 17 characters of "sh field - norm 8" found at 100 and 180, the body starts at 117 and
  // is 63 characters long.
  std::string_view body = config_source.substr(first + marker.size(), second - first - marker.size());
  while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  return std::string(body);
}

}  // namespace brisa
