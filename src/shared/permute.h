#pragma once

#include <QList>

#include <utility>
#include <vector>

// Reorders `items` in place so that the item at i afterwards is the one that
// was at from[i] (`from` a permutation of 0..n-1). Items are moved along the
// permutation's cycles: a large list is never held twice.
template <typename T, typename Index>
void permuteInPlace(QList<T> &items, const std::vector<Index> &from)
{
    std::vector<bool> placed(from.size(), false);
    for (size_t start = 0; start < from.size(); ++start) {
        if (placed[start])
            continue;
        T first = std::move(items[qsizetype(start)]);
        for (size_t at = start;;) {
            placed[at] = true;
            const size_t source = size_t(from[at]);
            if (source == start) {
                items[qsizetype(at)] = std::move(first);
                break;
            }
            items[qsizetype(at)] = std::move(items[qsizetype(source)]);
            at = source;
        }
    }
}
