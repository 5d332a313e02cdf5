// A live-data supplier, "Quotes": a value published to one of its items
// (RtPublish) reaches that item's subscribers at once, on the publishing
// thread. Built as libquotes.so against the installed package (see "Live
// data" in docs/cpp.md).
#include <live_data.h>

namespace {

class TQuotes final : public TRtSupplierImpl {
public:
    void ItemSubscribed(const TRtItemId&) override {}
    void ItemUnsubscribed(const TRtItemId&) override {}
    void Release() override { delete this; }
    // No thread of its own: every value comes through Publish.
    uint32_t Run() override { return 0; }
    void AttachSink(TRtSupplierSink* sink) override { FSink = sink; }
    void Reserved() override {}
    TRtSupplierId GetId() override { return TRtSupplierId("5d2b7c3e-8f1a-4c6d-9e0b-1a2b3c4d5e6f"); }
    void Publish(const TRtItemId& item, TRtDataPtr value) override { FSink->Deliver(item, value); }

private:
    TRtSupplierSink* FSink = nullptr;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TRtSupplierImpl* RtGetSupplier(char*, TRtSupplierArgPtr)
{
    return new TQuotes;
}
