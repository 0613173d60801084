/*
 * Keeps a list of reference-counted records under one mutex, newest addition at the front, and
 * turns it into XML text and back. The list owns one reference per entry: add_node takes it, and
 * eviction, delete_node or the destructor gives it back. save writes the text that to_xml builds;
 * load passes the file's text to parse and feeds the results through add_node, so the storage
 * limit holds for them too.
 */
#include "qj_stat/report_storage.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>

#include "qj_stat/config_manager.h"
#include "qj_stat/report_factory.h"
#include "qj_stat/stat_file.h"
#include "utility/xml_bounds.h"

ReportStorage::~ReportStorage() {
  for (ReportNode* n : m_nodes) n->release();
}

int32_t ReportStorage::max_records() const {
  return m_config != nullptr ? m_config->get_max_storage_record_num()
                             : ConfigManager::kDefaultMaxStorageRecords;
}

bool ReportStorage::add_node(ReportNode* node) {
  // Taken before the record is reachable through the list, since another thread may remove it
  // there as soon as the lock is free.
  node->add_ref();
  ReportNode* evicted = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (static_cast<int64_t>(m_nodes.size()) >= max_records() && !m_nodes.empty()) {
      evicted = m_nodes.back();
      m_nodes.pop_back();
    }
    m_nodes.push_front(node);
  }
  // Released outside the lock, so destroying a record does not hold up other threads.
  if (evicted != nullptr) evicted->release();
  return true;
}

bool ReportStorage::delete_node(ReportNode* node) {
  bool listed = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
    if (it != m_nodes.end()) {
      m_nodes.erase(it);
      listed = true;
    }
  }
  if (listed) node->release();
  return listed;
}

bool ReportStorage::parse(const char* text, int32_t limit, std::vector<ReportNode*>& out) {
  if (text == nullptr) return false;
  // The parser copies the text into a buffer of its own and refuses
  // elements nested deeper than a store ever holds (a record is three
  // levels down), so no file can take the reader past its buffer or its
  // stack. Text is kept as written: the store writes it so.
  XmlBounds bounds;
  bounds.max_bytes = kMaxStoreBytes;
  if (!XmlWithinBounds(text, bounds)) return false;
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.Parse(text) != tinyxml2::XML_SUCCESS) return false;
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (root == nullptr) return false;
  int32_t n = limit;
  for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e != nullptr && n >= 1;
       e = e->NextSiblingElement()) {
    ReportNode* node = ReportFactory::create_node(e->Attribute("type"));
    if (node == nullptr) continue;
    if (node->load(e)) {
      // Counts each record that loads, even one of level -1 that is then released. With a limit of
      // 2 and levels -1, 0, 0, only the second record is returned.
      --n;
      if (node->get_report_level() != -1) {
        out.push_back(node);
        continue;
      }
    }
    node->release();
  }
  return true;
}

bool ReportStorage::load() {
  std::string text;
  {
    QJStatAutoFile file(m_path.c_str(), "rb");
    if (file == nullptr) return false;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0) {
      text.append(buf, n);
      // Checked after each chunk, so the text passes the cap by at most one buffer.
      if (text.size() > kMaxStoreBytes) return false;
    }
  }
  std::vector<ReportNode*> nodes;
  if (!parse(text.c_str(), max_records(), nodes)) return false;
  for (ReportNode* node : nodes) {  // records read later go nearer the front
    add_node(node);
    // add_node took its own reference, so the one that came from parse is dropped.
    node->release();
  }
  return true;
}

std::string ReportStorage::to_xml() {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = doc.NewElement("root");
  doc.InsertEndChild(root);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    int32_t left = max_records();
    for (ReportNode* node : m_nodes) {
      if (left-- <= 0) break;
      tinyxml2::XMLElement* e = doc.NewElement("node");
      e->SetAttribute("type", ReportFactory::type_name(node));
      node->save(e);
      root->InsertEndChild(e);
    }
  }
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  return printer.CStr();
}

bool ReportStorage::save() {
  // The lock is already free when the file is written, so disk time does not block add_node.
  const std::string text = to_xml();
  return qjstat_write_file_atomic(m_path, text.data(), text.size());
}

int ReportStorage::load_first_n_report_nodes(std::vector<ReportNode*>& out, int count, uint64_t,
                                             uint32_t net_type, bool force) {
  int taken = 0;
  if (count <= 0) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (ReportNode* node : m_nodes) {
    const int32_t level = node->get_report_level();
    const bool due = level != -1 && (force || net_type == 2 || (net_type == 3 && level == 0));
    if (due) {
      // The record stays listed, so a later call can select it again until delete_node or eviction
      // removes it.
      node->add_ref();
      out.push_back(node);
      if (++taken >= count) break;
    }
  }
  return taken;
}

size_t ReportStorage::size() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nodes.size();
}

std::vector<ReportNode*> ReportStorage::snapshot() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<ReportNode*> out(m_nodes.begin(), m_nodes.end());
  // Must happen under the lock: otherwise delete_node could free a record between the copy and
  // this step.
  for (ReportNode* n : out) n->add_ref();
  return out;
}
