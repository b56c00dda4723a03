/*
 * Implements the change notification with its nested updates, the name path and the name check
 * shared by objects and groups.
 */
#include "terrain/userobjects/UserObject.h"

#include "terrain/userobjects/UserGroup.h"

namespace ugo {

UserObject::~UserObject() = default;

void UserObject::notifyChanged()
{
    if (m_updateDepth > 0)
        return;
    changed.emit(this);
    if (UserGroup* group = parent())
        group->childChanged(this);
}

void UserObject::beginUpdate() { ++m_updateDepth; }

void UserObject::endUpdate(bool notify)
{
    // A surplus end is ignored, so the depth cannot go negative. Only the outermost end decides:
    // begin, begin, end(true), end(false) announces nothing.
    if (m_updateDepth <= 0)
        return;
    --m_updateDepth;
    if (m_updateDepth == 0 && notify)
        notifyChanged();
}

std::wstring UserObject::namePath() const
{
    const UserGroup* group = parent();
    // A root "Root" gives "//Root", its child "A" then "//Root/A".
    return group ? group->namePath() + L"/" + name() : L"//" + name();
}

// An empty name passes; callers that need one must test for that themselves.
bool UserObject::isValidName(const std::wstring& name)
{
    for (const wchar_t c : name) {
        if (std::wstring(L"./\\+*?").find(c) != std::wstring::npos)
            return false;
        // Control characters would end up in file fields and list entries.
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            return false;
    }
    return true;
}

} // namespace ugo
