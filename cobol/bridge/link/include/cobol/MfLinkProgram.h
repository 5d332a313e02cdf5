// The frame of the link programs, through which native code calls COBOL
// objects: each entry sets its program up on the first entry of the process,
// invokes one method by name and answers 0. Entries catch nothing and take no
// lock around the method. Also the native readers of character arrays and
// ordered collections, which go through the application link's entries.
#pragma once

#include <cobrt/cobrt.hpp>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A link program or class program: its class-control list, looked up once.
class TMfLinkProgram {
public:
    // Names in the order of the class-control paragraph.
    TMfLinkProgram(std::initializer_list<std::span<const std::string_view>> lists);

    // The first entry of the process looks the class objects up; concurrent
    // first entries wait for it once, later entries never wait.
    void Enter();
    // An entry that invokes one method and answers nothing back: enters, then
    // invokes the method on the object; answers the entry's 0.
    template <class... A>
    int32_t Send(uint32_t object, std::string_view method, A&&... arguments)
    {
        Enter();
        cobrt::invoke(cobrt::Ref(object), method, std::forward<A>(arguments)...);
        return 0;
    }
    // The kept class object at that place of the list (null when absent).
    cobrt::Ref Class(std::size_t index) const { return FClasses[index]; }

private:
    std::vector<std::string_view> FNames;
    std::vector<cobrt::Ref> FClasses;
    cobrt::ProgramOnce FOnce;
};

// Every class of the library that the link programs name, and the run time's.
inline constexpr std::string_view kMfLibraryClasses[] = {
    "ombrels-application", "ombrels-appfactory", "omb-base", "omb-exceptions", "ombrels-log",
    "ombrels-user-manager", "ombrels-seepline", "ombrels-token-change-event", "ombrels-seepline-invoke-event",
    // windows
    "ombrels-invalidation-evt-src", "ombrels-component", "ombrels-panel", "ombrels-main-panel", "ombrels-window",
    "ombrels-window-component", "ombrels-layout-placement", "ombrels-window-close-event",
    // widgets
    "ombrels-color-base", "ombrels-color", "ombrels-font", "ombrels-item-list-support", "ombrels-list", "ombrels-choice",
    "ombrels-radio-button-group", "ombrels-radio-button", "ombrels-date", "ombrels-int-constraints",
    "ombrels-double-constraints", "ombrels-typed-field", "ombrels-int-field", "ombrels-double-field",
    "ombrels-number-field", "ombrels-date-field", "ombrels-button", "ombrels-text-label", "ombrels-text-field",
    "ombrels-check-box", "ombrels-text-area", "ombrels-rich-text-display", "ombrels-label-button",
    "ombrels-tool-bar-label-button", "ombrels-image-mode", "ombrels-image-component", "ombrels-image-link",
    "ombrels-image-button", "ombrels-custom-component", "ombrels-tab-item", "ombrels-tabs", "ombrels-tabbed-panel",
    // table
    "ombrels-table-column", "ombrels-table-dimension", "ombrels-table-cell-coords", "ombrels-table-cell-rectangle",
    "ombrels-table-cell-value", "ombrels-table-cell-str-value", "ombrels-table-cell-choice-val",
    "ombrels-table-cell-bool-value", "ombrels-table-cell-image", "ombrels-table-model", "ombrels-table-model-event",
    "ombrels-table-component", "ombrels-table-cell-change-evt",
    // trees, menus, window definitions
    "ombrels-tree-node", "ombrels-root-tree-node", "ombrels-tree", "ombrels-menu-container", "ombrels-menu-component",
    "ombrels-menu-item", "ombrels-menu", "ombrels-menu-bar", "ombrels-menu-bar-component", "ombrels-owd-handler",
    "ombrels-owd-builder",
    // graph
    "ombrels-graph-model", "ombrels-graph", "ombrels-graph-renderer", "ombrels-graph-proxy", "ombrels-graph-plot",
    "ombrels-data-point", "ombrels-plot-renderer", "ombrels-plot-component-rend", "ombrels-plot-proxy",
    "ombrels-bar-plot", "ombrels-line-plot", "ombrels-graph-annotation", "ombrels-annotation-renderer",
    "ombrels-annotation-comp-rend", "ombrels-annotation-proxy", "ombrels-graph-printer",
    "ombrels-plot-printer-renderer", "ombrels-annotation-print-rend", "ombrels-attribute-handler"};
inline constexpr std::string_view kMfRuntimeClasses[] = {"base",  "chararry", "callback", "ordrdcll", "exptnmgr",
                                                         "array", "sequence", "idictnry", "iset",     "associtn"};

// The text fields that the entries hand to COBOL methods: 100 bytes, and 2000
// for a component's specification.
inline constexpr std::size_t kMfTextFieldSize = 100;
inline constexpr std::size_t kMfSpecificationSize = 2000;

// A RETURNING item into the caller's cell: a number fills it, a one-byte flag
// only its first byte, an object reference its handle; nothing else is written.
void OmMfStoreAnswer(const cobrt::Value& answer, int32_t* cell);
void OmMfStoreReference(const cobrt::Value& answer, uint32_t* cell);

// The text of a character-array object (length, then the characters).
std::string OmMfStringText(uint32_t string);
// The texts of an ordered collection's elements from 1 on; null elements are skipped.
std::vector<std::string> OmMfCollectionTexts(uint32_t collection);
