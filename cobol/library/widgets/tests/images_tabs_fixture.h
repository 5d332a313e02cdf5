// The image, custom-component and tab tests: each has a main window, reads
// attributes with their qualifiers and the commands sent, and a recorder that
// tells every kind of event the widgets hand out, item events included.
#pragma once

#include "widgets_fixture.h"

namespace widgets_test {

class TImagesTabsTest : public TWidgetsTest {
protected:
    void SetUp() override;

    // The stored attribute's value, "<unset>" when absent.
    static std::string Attr(Ref component, const std::string& key);
    static std::string Qualifier(Ref component, const std::string& key);
    // What a text getter given these arguments first writes, up to its NUL.
    template <class... A>
    static std::string TextWith(Ref object, std::string_view getter, A&&... args)
    {
        cobrt::PicX<100> text;
        cobrt::invoke(object, getter, std::forward<A>(args)..., text);
        return std::string(text.z());
    }
    // Adds the components to the window, the window to the application, and
    // builds it on the client; the calls recorded so far are dropped.
    void Show(std::initializer_list<Ref> components);
    // The commands and attributes sent for the component since, "key=value".
    Strings Sent(Ref component) const;
    // A listener whose "heard" records "<name>:<what the event says>".
    static Ref Recorder(std::string_view name);
    // The event the recorders heard last.
    static Ref LastRecorded();
    // The recorder invokes target's method with its own callback when told.
    static void RemoveItselfOnce(Ref recorder, Ref target, std::string_view method, Ref callback);

    Ref Window;
};

} // namespace widgets_test
