// What the list box and the choice share: an item list support of their own,
// made when they initialise, to which their item methods go.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbItemListOwner : public OmbrelsComponent {
public:
    cobrt::Ref get_items() { return cobrt::invoke(FSupport, "get-items").ref(); }
    cobrt::Ref get_item_at(std::int32_t index) { return cobrt::invoke(FSupport, "get-item-at", index).ref(); }
    std::int32_t get_item_count() { return cobrt::invoke(FSupport, "get-item-countable").int32(); }

protected:
    // The component first, then its support.
    void InitializeOwner(std::string_view type, cobrt::Ref placement, cobrt::Ref window)
    {
        static OmbClassRef support("ombrels-item-list-support");
        OmbrelsComponent::initialize(type, placement, "", window);
        FSupport = cobrt::invoke(support.get(), "create", self()).ref();
    }
    void SetSupportItems(cobrt::Ref items) { cobrt::invoke(FSupport, "set-items", items); }
    template <class T>
    static void DefineItems(cobrt::ClassDef<T>& c)
    {
        c.method("get-items", &OmbItemListOwner::get_items)
            .method("get-item-at", &OmbItemListOwner::get_item_at)
            .method("get-item-count", &OmbItemListOwner::get_item_count);
    }

private:
    cobrt::Ref FSupport;
};
