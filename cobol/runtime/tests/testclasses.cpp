// An image with COBOL classes of its own, loaded and unloaded by a test.
#include <cobrt/cobrt.hpp>

namespace {

class PluginList : public cobrt::OrderedCollection {  // a subclass of a run-time class
 public:
  using Super = cobrt::OrderedCollection;
  static constexpr std::string_view cobol_name = "plugin-list";
  std::int32_t doubled_size() { return size() * 2; }
  static void define(cobrt::ClassDef<PluginList>& c) { c.method("doubled-size", &PluginList::doubled_size); }
};
const cobrt::Registrar<PluginList> plugin_list_class;

}  // namespace
