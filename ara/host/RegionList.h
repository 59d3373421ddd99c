#pragma once

#include <algorithm>
#include <vector>

namespace rev::ara
{

/** Appends `item` unless the list holds it already. */
template <typename T>
void addOnce (std::vector<T*>& list, T* item)
{
    if (std::find (list.begin(), list.end(), item) == list.end())
        list.push_back (item);
}

/** Removes `item` from the list, keeping the order of the others. */
template <typename T>
void removeAll (std::vector<T*>& list, T* item)
{
    list.erase (std::remove (list.begin(), list.end(), item), list.end());
}

} // namespace rev::ara
