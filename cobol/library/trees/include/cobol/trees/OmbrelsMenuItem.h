// "ombrels-menu-item": a selectable entry of a menu: tag (given by the bar),
// action command, label, enabled flag and a behave-like text that is only
// kept. Texts are kept whole; getters write them into the caller's field.
// Once the bar has its component, label and enabled changes reach the client.
#pragma once

#include "cobol/trees/OmbrelsMenuComponent.h"

class COBRT_API OmbrelsMenuItem : public OmbrelsMenuComponent {
public:
    using Super = OmbrelsMenuComponent;
    static constexpr std::string_view cobol_name = "ombrels-menu-item";

    static cobrt::Ref create(cobrt::Ref cls, std::string_view label, std::string_view command);
    void initialize(std::string_view label, std::string_view command);
    void get_action_command(cobrt::Field out);
    void get_label(cobrt::Field out);
    void get_protocol_description(cobrt::Field out);
    void get_tag(cobrt::Field out);
    cobrt::Flag is_enabled() const { return FEnabled; }
    virtual void register_with_menu_bar(cobrt::Ref bar);
    void set_action_command(std::string_view command) { FCommand = command; }
    void set_enabled(cobrt::Flag enabled);
    void set_label(std::string_view label);
    void set_tag(std::string_view tag) { FTag = tag; }
    void get_behave_like(cobrt::Field out);
    void set_behave_like(std::string_view text) { FBehaveLike = text; }
    cobrt::Flag is_string_equal(std::string_view a, std::string_view b) { return a == b ? 1 : 0; }

    const std::string& Tag() const { return FTag; }
    const std::string& Command() const { return FCommand; }
    const std::string& Label() const { return FLabel; }
    // The label as the client is shown it: a CR or LF of it would end the
    // field early and forge items, so each becomes a blank.
    std::string ShownLabel() const;
    // The item's own lines of a description ("N1" for an item).
    void AppendHeader(std::string& out, std::string_view kind) const;
    // The whole description, a menu's with its children.
    virtual std::string Description() const;

    static void define(cobrt::ClassDef<OmbrelsMenuItem>& c);

private:
    // The bar's component is told, when there is one.
    void Update(std::string_view method);

    std::string FTag;
    std::string FCommand;
    std::string FLabel;
    cobrt::Flag FEnabled = 0;
    std::string FBehaveLike;
};
