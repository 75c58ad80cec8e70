// The roles of a list's lines in a set.
#include "ListRoles.h"

#include <set>
#include <string>

namespace zintaro {
namespace {

// The naming of source's parts as the list's lines tell it: its label read
// from part 1's line, the shortest that source's stem and tail enclose around
// a final "1".
std::optional<PartNaming> NamingFromLines(const ChecksumList& list, const std::string& source)
{
    std::optional<PartNaming> best;
    for (const ChecksumEntry& entry : list.Entries) {
        // SOURCE.rec1 also ends in a 1, so recovery lines are set aside before a name is tried as
        // part 1's.
        if (entry.Name == source || RecoveryIndexOf(entry.Name, source))
            continue;
        // Part 11's name ends in a 1 too and can read as part 1 under a label one digit longer.
        // Part 1's own name is shorter, so keeping the shortest finds the label wherever its line
        // stands.
        if (best && entry.Name.size() >= best->PartName(1).size())
            continue;
        if (auto naming = NamingOfSource(source, entry.Name))
            best = std::move(naming);
    }
    return best;
}

// Whether name can be the source of the parts that known names.
bool SourceOf(const PartNaming& known, const std::string& name)
{
    // Reads known's part 1 with name as the source. A reading alone is not enough: it must also
    // make the same part names as known does.
    const auto naming = NamingOfSource(name, known.PartName(1));
    return naming && naming->SameNames(known);
}

} // namespace

ListRoles ReadListRoles(const ChecksumList& list, std::string_view listName, const PartNaming* known)
{
    ListRoles roles;
    const std::vector<ChecksumEntry>& entries = list.Entries;
    const auto fits = [&](std::size_t i) {
        return IsPlainFileName(entries[i].Name) && (!known || SourceOf(*known, entries[i].Name));
    };
    // The list's own name decides before any length is compared, so this pass needs an exact match
    // and stops at the first.
    if (const auto own = SourceOfListName(listName))
        for (std::size_t i = 0; i < entries.size() && !roles.Source; ++i)
            if (entries[i].Name == *own && fits(i))
                roles.Source = i;
    if (!roles.Source) {
        std::optional<std::size_t> shortest;
        bool tied = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // A name that known numbers is a part's, so it never competes as the source, however
            // short it is.
            if (!fits(i) || (known && known->NumberOf(entries[i].Name)))
                continue;
            // A shorter name clears the tie, since two longer names of one length no longer
            // matter. With lengths 9, 9 and 7 the third line wins. TiedSource and TiedWith keep
            // their old values then, so they count only while Source is empty.
            if (!shortest || entries[i].Name.size() < entries[*shortest].Name.size()) {
                shortest = i;
                tied = false;
            } else if (entries[i].Name.size() == entries[*shortest].Name.size() && entries[i].Name != entries[*shortest].Name
                       && !tied) {
                tied = true;
                roles.TiedSource = *shortest;
                roles.TiedWith = i;
            }
        }
        if (!tied)
            roles.Source = shortest;
    }
    std::string source;
    if (roles.Source) {
        source = entries[*roles.Source].Name;
        if (known) {
            roles.Naming = *known;
            // Names in a list are compared without a folder, so known's folder is dropped from the
            // copy.
            roles.Naming->Folder.clear();
            roles.Naming->SourceName = source;
        } else {
            roles.Naming = NamingFromLines(list, source);
        }
    } else if (known) {
        roles.Naming = *known;
        roles.Naming->Folder.clear();
    }

    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].Name;
        // The source's name is entered before its line is skipped, so a later line repeating it is
        // not fresh and goes to Foreign.
        const bool fresh = seen.insert(name).second;
        if (roles.Source && i == *roles.Source)
            continue;
        if (!fresh || !IsPlainFileName(name) || name == source) {
            roles.Foreign.push_back(i);
            continue;
        }
        if (roles.Naming)
            if (const auto k = roles.Naming->NumberOf(name)) {
                roles.Parts.emplace(*k, i);
                continue;
            }
        if (roles.Source)
            if (const auto k = RecoveryIndexOf(name, source)) {
                roles.Recovery.emplace(*k, i);
                continue;
            }
        roles.Foreign.push_back(i);
    }
    return roles;
}

} // namespace zintaro
