// The suppliers of the process, ordered by address.
#pragma once

#include <atomic>
#include <set>

#include "live_data.h"

class TRtSupplier;

class TRtSupplierManager {
 public:
    // The first supplier in address order with the id; stored when found and
    // supplier is not null.
    static bool Find(TRtSupplier** supplier, const TRtSupplierId& id);
    static void Add(TRtSupplier* supplier);
    static void Remove(TRtSupplier* supplier);
    static size_t Count();

 private:
    std::set<TRtSupplier*> suppliers_;
    static std::atomic<TRtSupplierManager*> instance_;  // exists while a supplier is registered
};
