// Split layout of the per-splat arrays, the device's scene capacity, and the
// WGSL rewrite that reads a split array through helper functions.
#include "brisa/gpu/split_bindings.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "brisa/gpu/gpu_records.h"

namespace brisa {
namespace {

constexpr std::uint64_t kPackedSize = 80;       // PackedGaussian
constexpr std::uint64_t kQueryResultSize = 32;  // QueryResult

// Storage bindings of each stage besides the split arrays (one each). The
// preprocess stage binds one range of packed splats per pass.
constexpr std::uint32_t kPreprocessStorage = 9;      // incl. gaussians and query_results
constexpr std::uint64_t kSplatRecordSize = 48;  // SplatRecord
constexpr std::uint32_t kProjectStorage = 6;         // gaussians (one range per pass), indices, count, selection, edit, records
constexpr std::uint32_t kRenderVertexStorage = 1;    // splat records
constexpr std::uint32_t kRenderFragmentStorage = 2;  // query result count, query_results
constexpr std::uint32_t kPostprocessStorage = 4;     // incl. query_results
constexpr std::uint32_t kRadixSortStorage = 6;

bool is_ident(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Index of the bracket closing the one at `open`, or npos.
std::size_t closing_bracket(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    if (text[i] == ']' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

struct Declaration {
  std::size_t begin = 0, end = 0;  // the line, without its line feed
  std::string binding, access, element;
};

// The declaration line of storage array `name`, if the text has one.
std::optional<Declaration> find_declaration(std::string_view text, std::string_view name) {
  const std::string needle = fmt::format(" {}: array<", name);
  for (std::size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) {
    const std::size_t begin = text.rfind('\n', pos) == std::string_view::npos ? 0 : text.rfind('\n', pos) + 1;
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(begin, end - begin);
    if (line.find("//") != std::string_view::npos) continue;
    const auto b0 = line.find("@binding("), s0 = line.find("var<storage, ");
    if (b0 == std::string_view::npos || s0 == std::string_view::npos) continue;
    const auto b1 = line.find(')', b0);
    const auto s1 = line.find('>', s0);
    const auto t1 = line.rfind(">;");
    if (b1 == std::string_view::npos || s1 == std::string_view::npos || t1 == std::string_view::npos) continue;
    const std::size_t in_line = pos - begin;
    Declaration d;
    d.begin = begin;
    d.end = end;
    d.binding = std::string(line.substr(b0 + 9, b1 - b0 - 9));
    d.access = std::string(line.substr(s0 + 13, s1 - s0 - 13));
    const std::size_t t0 = in_line + needle.size();
    d.element = std::string(line.substr(t0, t1 - t0));
    return d;
  }
  return std::nullopt;
}

// How rewrite_accesses rewrites the uses of one array.
struct AccessRewrite {
  std::string_view name;
  std::string length;  // in place of arrayLength(&name)
  // In place of name[index], given the index already rewritten.
  std::string (*read)(std::string_view name, std::string_view index);
  // In place of "name[index] = value;", given both rewritten; none: the
  // element is rewritten as a read.
  std::string (*store)(std::string_view name, std::string_view index, std::string_view value) = nullptr;
};

// Rewrites the accesses of `r.name` in `text` as `r` says, copying comments
// unchanged.
std::string rewrite_accesses(std::string_view text, const AccessRewrite& r) {
  const std::string length_call = fmt::format("arrayLength(&{})", r.name);
  const std::string_view name = r.name;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      const std::size_t eol = std::min(text.find('\n', i), text.size());
      out.append(text.substr(i, eol - i));
      i = eol;
      continue;
    }
    const bool word_start = i == 0 || !is_ident(text[i - 1]);
    if (word_start && text.compare(i, length_call.size(), length_call) == 0) {
      out += r.length;
      i += length_call.size();
      continue;
    }
    if (word_start && text.compare(i, name.size(), name) == 0 && i + name.size() < text.size() &&
        text[i + name.size()] == '[') {
      const std::size_t open = i + name.size();
      const std::size_t close = closing_bracket(text, open);
      if (close != std::string_view::npos) {
        const std::string index = rewrite_accesses(text.substr(open + 1, close - open - 1), r);
        std::size_t after = close + 1;
        while (after < text.size() && text[after] == ' ') ++after;
        const bool store = r.store && after + 1 < text.size() && text[after] == '=' && text[after + 1] != '=';
        const std::size_t semicolon = store ? text.find(';', after) : std::string_view::npos;
        if (semicolon != std::string_view::npos) {
          std::string_view value = text.substr(after + 1, semicolon - after - 1);
          while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
          out += r.store(name, index, rewrite_accesses(value, r));
          i = semicolon + 1;
        } else {
          out += r.read(name, index);
          i = close + 1;
        }
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// A split array's accesses: through its helper functions.
AccessRewrite split_rewrite(std::string_view name) {
  return {name, fmt::format("{}_length()", name),
          [](std::string_view n, std::string_view index) { return fmt::format("{}_at({})", n, index); },
          [](std::string_view n, std::string_view index, std::string_view value) {
            return fmt::format("{}_store({}, {});", n, index, value);
          }};
}

// The preprocess shader's splat reads within one range of packed splats:
// gaussians[i] -> gaussians[(i) - gaussians_chunk.x], and the length of the
// bound range -> the end of the range in scene indices.
AccessRewrite chunk_rewrite() {
  return {"gaussians", "(gaussians_chunk.x + arrayLength(&gaussians))",
          [](std::string_view n, std::string_view index) {
            return fmt::format("{}[({}) - gaussians_chunk.x]", n, index);
          }};
}

// The error of a rewrite whose literal is not in the text.
qorm::Unexpected<ViewerError> missing(std::string_view literal) {
  return qorm::unexpected(ViewerError(ViewerError::Kind::ShaderTextMissing, literal));
}

std::string helper_functions(std::string_view name, const Declaration& d, const BindingSplit& s) {
  std::string f = fmt::format("\n// {} spread over {} bindings of {} elements (the last holds the rest).\n", name,
                              s.bindings, s.per_binding);
  f += fmt::format("fn {}_length() -> u32 {{\n    return arrayLength(&{}_0)", name, name);
  for (std::uint32_t k = 1; k < s.bindings; ++k) f += fmt::format(" + arrayLength(&{}_{})", name, k);
  f += ";\n}\n";
  f += fmt::format("fn {}_at(i: u32) -> {} {{\n", name, d.element);
  for (std::uint32_t k = 0; k + 1 < s.bindings; ++k)
    f += fmt::format("    if (i < {}u) {{ return {}_{}[i - {}u]; }}\n", (k + 1) * s.per_binding, name, k,
                     k * s.per_binding);
  f += fmt::format("    return {}_{}[i - {}u];\n}}\n", name, s.bindings - 1, (s.bindings - 1) * s.per_binding);
  if (d.access.find("read_write") != std::string::npos) {
    f += fmt::format("fn {}_store(i: u32, value: {}) {{\n", name, d.element);
    for (std::uint32_t k = 0; k + 1 < s.bindings; ++k)
      f += fmt::format("    if (i < {}u) {{ {}_{}[i - {}u] = value; return; }}\n", (k + 1) * s.per_binding, name, k,
                       k * s.per_binding);
    f += fmt::format("    {}_{}[i - {}u] = value;\n}}\n", name, s.bindings - 1, (s.bindings - 1) * s.per_binding);
  }
  return f;
}

}  // namespace

std::uint64_t BindingSplit::size(std::uint32_t i) const {
  if (!split()) return count * element_size;
  const std::uint64_t first = i * per_binding;
  return (std::min(count, first + per_binding) - first) * element_size;
}

BindingSplit split_array(std::uint64_t count, std::uint64_t element_size, std::uint64_t binding_limit,
                         std::uint64_t offset_alignment) {
  BindingSplit s{count, element_size, count, 1};
  if (count * element_size <= binding_limit) return s;
  // Ranges start on the alignment: a whole number of elements that is also a
  // whole number of alignment units.
  const std::uint64_t step = std::lcm(element_size, offset_alignment) / element_size;
  s.per_binding = binding_limit / element_size / step * step;
  if (s.per_binding == 0) return s;  // cannot split; scene_fits refuses it
  s.bindings = static_cast<std::uint32_t>((count + s.per_binding - 1) / s.per_binding);
  return s;
}

SceneBindings scene_bindings(std::uint64_t n, const SceneLimits& limits) {
  return {split_array(n, kPackedSize, limits.max_binding_size, limits.offset_alignment),
          split_array(n, kQueryResultSize, limits.max_binding_size, limits.offset_alignment),
          split_array(n, kSplatRecordSize, limits.max_binding_size, limits.offset_alignment)};
}

bool scene_fits(std::uint64_t n, const SceneLimits& limits) {
  if (n == 0) return true;
  if (n > 0xFFFFFFFFull) return false;
  const std::uint64_t keys = 16 * padded_key_count(n);  // depth keys and the sort's auxiliary keys
  for (const std::uint64_t size : {kPackedSize * n, kQueryResultSize * n, kSplatRecordSize * n, keys, 8 * n, 4 * n})
    if (size > limits.max_buffer_size) return false;
  // Bound whole: indices, depth keys, edits, the sort's key and payload copies.
  for (const std::uint64_t size : {4 * n, keys, 8 * n})
    if (size > limits.max_binding_size) return false;
  const SceneBindings b = scene_bindings(n, limits);
  // A limit below one aligned range of elements cannot split at all.
  if (b.gaussians.per_binding == 0 || b.query_results.per_binding == 0 || b.splat_records.per_binding == 0)
    return false;
  const std::uint32_t extra_q = b.query_results.bindings - 1, extra_r = b.splat_records.bindings - 1;
  const std::uint64_t most = std::max({std::uint64_t{kPreprocessStorage} + extra_q,
                                       std::uint64_t{kProjectStorage} + extra_r,
                                       std::uint64_t{kRenderVertexStorage} + extra_r,
                                       std::uint64_t{kRenderFragmentStorage} + extra_q,
                                       std::uint64_t{kPostprocessStorage} + extra_q,
                                       std::uint64_t{kRadixSortStorage}});
  return most <= limits.max_storage_buffers;
}

std::uint64_t max_scene_splats(const SceneLimits& limits) {
  std::uint64_t lo = 0, hi = 0xFFFFFFFFull;  // scene_fits(lo) holds (n = 0 always fits)
  if (scene_fits(hi, limits)) return hi;
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    (scene_fits(mid, limits) ? lo : hi) = mid;
  }
  return lo;
}

std::optional<ViewerError> check_scene_size(std::uint64_t n, const SceneLimits& limits) {
  if (scene_fits(n, limits)) return std::nullopt;
  return ViewerError::model_size_exceeds_device_limit(kPackedSize * n, kPackedSize * max_scene_splats(limits));
}

qorm::Expected<std::string, ViewerError> split_storage_array(std::string_view text, std::string_view name,
                                                             const BindingSplit& split,
                                                             std::uint32_t first_extra_binding) {
  if (!split.split()) return std::string(text);
  const auto d = find_declaration(text, name);
  if (!d) return missing(fmt::format("the storage array declaration of {}", name));
  std::string decls = fmt::format("@group(0) @binding({}) var<storage, {}> {}_0: array<{}>;", d->binding, d->access,
                                  name, d->element);
  for (std::uint32_t k = 1; k < split.bindings; ++k)
    decls += fmt::format("\n@group(0) @binding({}) var<storage, {}> {}_{}: array<{}>;", first_extra_binding + k - 1,
                         d->access, name, k, d->element);
  const AccessRewrite rewrite = split_rewrite(name);
  std::string out = rewrite_accesses(text.substr(0, d->begin), rewrite);
  out += decls;
  out += rewrite_accesses(text.substr(d->end), rewrite);
  out += helper_functions(name, *d, split);
  return out;
}

std::vector<SplitArray> stage_split_arrays(const SceneBindings& bindings, std::uint32_t binding_count,
                                           int gaussians_binding, int query_results_binding) {
  std::vector<SplitArray> arrays;
  std::uint32_t next = binding_count;
  if (gaussians_binding >= 0 && bindings.gaussians.split()) {
    arrays.push_back({"gaussians", std::uint32_t(gaussians_binding), bindings.gaussians, next});
    next += bindings.gaussians.bindings - 1;
  }
  if (query_results_binding >= 0 && bindings.query_results.split())
    arrays.push_back({"query_results", std::uint32_t(query_results_binding), bindings.query_results, next});
  return arrays;
}

qorm::Expected<std::string, ViewerError> chunk_preprocess_shader(std::string_view text,
                                                                 std::uint32_t chunk_binding) {
  constexpr std::string_view index_line = "let index = workgroup_id.x";
  constexpr std::string_view declaration = "var<storage, read> gaussians: array<Gaussian>;";
  for (const std::string_view literal : {index_line, declaration})
    if (text.find(literal) == std::string_view::npos) return missing(literal);
  std::string out = rewrite_accesses(text, chunk_rewrite());
  const std::size_t index_at = out.find(index_line);
  out.replace(index_at, index_line.size(), "let index = gaussians_chunk.x + workgroup_id.x");
  const std::size_t declaration_at = out.find(declaration);
  const std::size_t eol = std::min(out.find('\n', declaration_at), out.size());
  out.insert(eol, fmt::format("\n@group(0) @binding({}) var<uniform> gaussians_chunk: vec4<u32>;", chunk_binding));
  return out;
}

qorm::Expected<std::string, ViewerError> split_stage_shader(std::string_view text,
                                                            const std::vector<SplitArray>& arrays) {
  std::string out(text);
  for (const SplitArray& a : arrays) {
    auto split = split_storage_array(out, a.name, a.split, a.first_extra_binding);
    if (!split) return qorm::unexpected(std::move(split).error());
    out = std::move(*split);
  }
  return out;
}

}  // namespace brisa
