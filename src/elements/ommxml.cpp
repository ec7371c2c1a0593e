/*
 * ommxml - OMM as XML: an ndm document of omm elements, or one omm, read
 * with pugixml; line numbers come from the offsets pugixml keeps of each
 * element.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "elementread.h"
#include "elements.h"
#include "textparse.h"

namespace {

/* The line of a byte offset, from the offsets of the text's newlines. */
class line_index {
  public:
    explicit line_index(const std::string &text)
    {
        for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1)) newlines_.push_back(p);
    }
    int line_of(ptrdiff_t offset) const
    {
        if (offset < 0) return 0;
        auto after = std::lower_bound(newlines_.begin(), newlines_.end(), static_cast<size_t>(offset));
        return static_cast<int>(after - newlines_.begin()) + 1;
    }

  private:
    std::vector<size_t> newlines_;
};

/* local_name: an element's name without a namespace prefix. */
const char *local_name(const pugi::xml_node &node)
{
    const char *name = node.name();
    const char *colon = strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool named(const pugi::xml_node &node, const char *name) { return strcmp(local_name(node), name) == 0; }

/* child: the first child element of that (local) name, or none. */
pugi::xml_node child(const pugi::xml_node &node, const char *name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && named(c, name)) return c;
    return {};
}

/* read_keywords: every keyword element among the children of `block`. */
void read_keywords(const pugi::xml_node &block, const line_index &lines, vx::omm_record *record)
{
    for (pugi::xml_node c = block.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const char *name = local_name(c);
        int k = vx::omm_keyword_of(name, strlen(name));
        if (k < 0) continue;
        int line = lines.line_of(c.offset_debug());
        pugi::xml_node inner = c.find_child([](const pugi::xml_node &n) { return n.type() == pugi::node_element; });
        if (inner) record->fail_keyword(k, "text expected, found the element <" + vx::excerpt(inner.name()) + ">", line);
        else record->put(k, c.text().get(), line);
    }
}

/* read_omm: the keywords of one omm element into `record`. */
void read_omm(const pugi::xml_node &omm, const line_index &lines, vx::omm_record *record)
{
    pugi::xml_node segment = child(child(omm, "body"), "segment");
    if (!segment) return record->fail("omm without body/segment");
    pugi::xml_node data = child(segment, "data");
    read_keywords(child(segment, "metadata"), lines, record);
    read_keywords(child(data, "meanElements"), lines, record);
    read_keywords(child(data, "tleParameters"), lines, record);
}

} // namespace

bool read_omm_xml(const std::string &text, const std::string &file, std::vector<element_set> *sets,
                  std::vector<std::string> *warnings, std::string *message, const element_read_options &options)
{
    line_index lines(text);
    auto broken = [&](ptrdiff_t offset, const std::string &what) {
        *message = file + ":" + std::to_string(std::max(1, lines.line_of(offset))) + ": " + what;
        return false;
    };
    pugi::xml_document doc;
    /* As UTF-8 whatever the declaration says, so offsets are those of
     * the text. */
    pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        /* With elements left open at the end, pugixml stops at the last
         * character. */
        bool at_end = parsed.status == pugi::status_end_element_mismatch &&
                      static_cast<size_t>(parsed.offset) + 1 >= text.size();
        return broken(parsed.offset, std::string("malformed XML: ") +
                                         (at_end ? "the document ends before its elements are closed"
                                                 : parsed.description()));
    }
    pugi::xml_node root = doc.document_element();
    if (!root) return broken(0, "malformed XML: no root element");
    for (pugi::xml_node n = root.next_sibling(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return broken(n.offset_debug(), "malformed XML: a second root element");

    bool single = named(root, "omm");
    if (!single && !named(root, "ndm"))
        return broken(root.offset_debug(),
                      "XML root element <" + vx::excerpt(root.name()) + ">, expected <ndm> or <omm>");

    vx::omm_record record;
    /* take: the set of one child of the ndm (or of the one omm); false
     * when reading stops. */
    auto take = [&](const pugi::xml_node &omm) {
        record.start(file, lines.line_of(omm.offset_debug()), 0);
        if (named(omm, "omm")) read_omm(omm, lines, &record);
        else record.fail("<" + vx::excerpt(omm.name()) + "> in the ndm: only omm is read");
        element_set set;
        std::string fault;
        if (!record.finish(&set, &fault)) return vx::set_left_out(fault, options, warnings, message);
        sets->push_back(std::move(set));
        return true;
    };
    if (single) return take(root);
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && !named(c, "COMMENT") && !take(c)) return false;
    return true;
}
