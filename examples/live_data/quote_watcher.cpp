// A live-data subscriber: loads the supplier named on its command line,
// subscribes to the item "ACME", publishes three prices to it and prints each
// price its callback receives. Built against the installed package (see
// "Live data" in docs/cpp.md).
#include <live_data.h>

#include <cstdio>
#include <string>

namespace {

// The tag of a price among the items of a value.
TRtTag PriceTag()
{
    return TRtTag("0b7e3c1a-2d4f-4a6b-8c9d-0e1f2a3b4c5d");
}

class TPrice final : public TRtDataItem {
public:
    explicit TPrice(double price) : TRtDataItem(PriceTag()), Price(price) {}
    const double Price;
};

struct TWatcher {
    void OnValue(const TRtItemId& item, const TRtSupplierId&, TRtDataPtr value)
    {
        TRtDataItemPtr price;
        if (value.GetItem(&price, PriceTag()))
            std::printf("%s %.2f\n", item.GetText().c_str(), static_cast<TPrice*>(price.Get())->Price);
    }
};

TRtDataPtr PriceValue(double price)
{
    auto* list = new TRtDataItemList;
    list->SetItem(new TPrice(price));
    TRtDataPtr value(list);
    list->Release();  // the pointer holds the list now
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quote_watcher SUPPLIER.so\n");
        return 2;
    }
    // Room for "DLL load failed: ", the file's name and the loader's whole reason.
    std::string error(64 + std::string(argv[1]).size() + RtMaxLoaderReason, '\0');
    TRtSupplierId supplier;
    if (!RtLoadSupplier(argv[1], error.data(), &supplier)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    TWatcher watcher;
    TRtSubscriptionId subscription = RtSubscribe("ACME", supplier, makeFunctor(watcher, &TWatcher::OnValue));
    for (double price : {101.5, 102.25, 99.75})
        RtPublish("ACME", supplier, PriceValue(price));
    // Once it returns, no value reaches the callback: `watcher` may go.
    RtUnSubscribe(subscription);
    RtUnloadSupplier(supplier, false, error.data());
    return 0;
}
