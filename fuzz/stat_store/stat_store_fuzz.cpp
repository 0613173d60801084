// A statistics store file is read back at every channel start from whatever
// the disk holds: no text may crash the reader, and every record it accepts
// must encode to its announced length and write out and read back alike.
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qj_stat/report_factory.h"
#include "qj_stat/report_storage.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  std::vector<ReportNode*> nodes;
  if (!ReportStorage::parse(text.c_str(), 64, nodes)) {
    FUZZ_CHECK(nodes.empty());
    return 0;
  }
  FUZZ_CHECK(nodes.size() <= 64);
  for (ReportNode* node : nodes) {
    FUZZ_CHECK(node->get_report_level() != -1);
    std::vector<unsigned char> wire(node->get_encode_length());
    size_t length = 0;
    FUZZ_CHECK(node->encode(wire.data(), wire.size(), 0, length) && length == wire.size());
    FUZZ_CHECK(node->get_filtered_ext_data().find(",,") == std::string::npos);

    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* element = doc.NewElement("node");
    doc.InsertEndChild(element);
    element->SetAttribute("type", ReportFactory::type_name(node));
    FUZZ_CHECK(node->save(element));
    ReportNode* again = ReportFactory::create_node(ReportFactory::type_name(node));
    FUZZ_CHECK(again != nullptr && again->load(element));
    FUZZ_CHECK(again->get_index() == node->get_index() && again->get_ext_data() == node->get_ext_data() &&
               again->get_time(0) == node->get_time(0) && again->get_encode_length() == node->get_encode_length());
    again->release();
    node->release();
  }
  return 0;
}
