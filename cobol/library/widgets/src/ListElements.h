// The elements of a run-time ordered collection, read once, for walks that
// the elements' own methods may not disturb.
#pragma once

#include <cobrt/cobrt.hpp>

#include <vector>

namespace omb_widgets {

// As the collection stands now; none for null or anything else.
inline std::vector<cobrt::Ref> Elements(cobrt::Ref list)
{
    if (auto sequence = cobrt::pin<cobrt::Sequence>(list))
        return sequence->elements();
    return {};
}

} // namespace omb_widgets
