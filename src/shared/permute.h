#pragma once

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

// The positions 0..n-1 sorted by `less` (which compares two positions), equal
// ones keeping their order. Sorting positions and then moving the items once
// (permuteInPlace) is cheaper than sorting large items.
template <typename Index, typename Less>
std::vector<Index> stableOrder(size_t n, const Less &less)
{
    std::vector<Index> order(n);
    std::iota(order.begin(), order.end(), Index(0));
    std::stable_sort(order.begin(), order.end(), less);
    return order;
}

// Reorders `items` in place so that the item at i afterwards is the one that
// was at from[i] (`from` a permutation of 0..n-1). Items are moved along the
// permutation's cycles: a large list is never held twice.
template <typename Container, typename Index>
void permuteInPlace(Container &items, const std::vector<Index> &from)
{
    using Position = typename Container::size_type;
    std::vector<bool> placed(from.size(), false);
    for (size_t start = 0; start < from.size(); ++start) {
        if (placed[start])
            continue;
        auto first = std::move(items[Position(start)]);
        for (size_t at = start;;) {
            placed[at] = true;
            const size_t source = size_t(from[at]);
            if (source == start) {
                items[Position(at)] = std::move(first);
                break;
            }
            items[Position(at)] = std::move(items[Position(source)]);
            at = source;
        }
    }
}
