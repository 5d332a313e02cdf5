// "ombrels-open-dialog-event": a window, a kind and a file name.
#include "cobol/windows/OmbrelsOpenDialogEvent.h"

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsOpenDialogEvent> gClass;

} // namespace

// The event is complete once made: window, kind and file name are all given here and read back
// through the getters.
Ref OmbrelsOpenDialogEvent::create(Ref cls, Ref window, std::int32_t kind, std::string_view file)
{
    return create_instance(cls, window, kind, file);
}

void OmbrelsOpenDialogEvent::initialize(Ref window, std::int32_t kind, std::string_view file)
{
    FWindow = window;
    FKind = kind;
    // A name longer than file_name_width loses its end. A shorter or empty one is taken whole,
    // since substr from position 0 accepts any length.
    OmbStoreText(FFileName, file.substr(0, file_name_width));
}

// Gives back the stored text, so a name that was cut in initialize comes out cut.
void OmbrelsOpenDialogEvent::get_file_name(cobrt::Field out) const { OmbMoveText(FFileName, out); }

void OmbrelsOpenDialogEvent::define(cobrt::ClassDef<OmbrelsOpenDialogEvent>& c)
{
    c.factory("create", &OmbrelsOpenDialogEvent::create)
        .method("initialize", &OmbrelsOpenDialogEvent::initialize)
        .method("get-window", &OmbrelsOpenDialogEvent::get_window)
        .method("get-event-type", &OmbrelsOpenDialogEvent::get_event_type)
        .method("get-file-name", &OmbrelsOpenDialogEvent::get_file_name);
}
