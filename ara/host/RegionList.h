#pragma once

#include <algorithm>
#include <vector>

namespace rev::ara
{

/** Whether the list holds `item`. */
template <typename T, typename Item>
bool contains (const std::vector<T*>& list, const Item* item)
{
    return std::find (list.begin(), list.end(), item) != list.end();
}

/** Appends `item` unless the list holds it already. */
template <typename T>
void addOnce (std::vector<T*>& list, T* item)
{
    if (! contains (list, item))
        list.push_back (item);
}

/** Removes `item` from the list, keeping the order of the others. */
template <typename T>
void removeAll (std::vector<T*>& list, T* item)
{
    list.erase (std::remove (list.begin(), list.end(), item), list.end());
}

} // namespace rev::ara
