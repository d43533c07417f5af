// The WGSL declarations of the shared GPU records, made from their layout
// tables.
#include "brisa/gpu/gpu_records.h"

#include <fmt/format.h>

namespace brisa {

std::string record_wgsl(const RecordLayout& record) {
  std::string text = fmt::format("struct {} {{\n", record.name);
  for (const RecordMember& m : record.members) text += fmt::format("    {}: {},\n", m.name, m.wgsl_type);
  return text + "}\n";
}

std::string records_wgsl() {
  std::string text = "// The records shared with the program (its gpu_records.h).\n";
  for (const RecordLayout& record : kRecordLayouts) text += "\n" + record_wgsl(record);
  return text + "\n";
}

}  // namespace brisa
