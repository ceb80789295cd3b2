/*
 * Keeps settings keys as a tree in memory, with values and subkeys found by folded name and listed
 * in their stored spelling. A handle works on a snapshot: its edits change its own view and are
 * queued, and close() passes the queue to a commit function. For the memory store that function
 * replays the queue on the tree as it is by then, not as it was at opening. writeKeys() goes past
 * the handles and checks its whole batch before the first change.
 */
#include "app/profiles/memory_settings_store.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <utility>

namespace levrix {
namespace {

// Adds node first and then everything below it. Two paths are carried down: the spelled one goes
// into the result, the folded one serves only as the sort key.
void collect(const SettingsNode& node, const std::string& path, const std::string& foldedPath,
             std::vector<std::pair<std::string, StoredKey>>& out) {
    StoredKey key{path, {}};
    key.values.reserve(node.values.size());
    for (const auto& [folded, value] : node.values) {
        key.values.push_back({value.name, value.text});
    }
    out.emplace_back(foldedPath, std::move(key));
    for (const auto& [folded, sub] : node.subkeys) {
        collect(sub, path + '\\' + sub.name, foldedPath + '\\' + folded, out);
    }
}

// The keys below node, without their values.
SettingsNode structureOf(const SettingsNode& node) {
    SettingsNode out;
    out.name = node.name;
    for (const auto& [folded, sub] : node.subkeys) {
        // Children arrive in the map's own order, so each belongs at the end and the hint spares a
        // search.
        out.subkeys.emplace_hint(out.subkeys.end(), folded, structureOf(sub));
    }
    return out;
}

// What a handle sees of its key: the values and the keys below it. A handle
// reads no value of a subkey, so a handle on the application key does not
// copy every profile's values.
SettingsNode handleView(const SettingsNode& key) {
    SettingsNode view = structureOf(key);
    view.values = key.values;
    return view;
}

}  // namespace

// Names are compared as spelled, so two nodes whose names differ only in case are not equal.
bool SettingsNode::operator==(const SettingsNode& other) const {
    return name == other.name && values == other.values && subkeys == other.subkeys;
}

// The pointer leads into the map and is good only until that value is erased.
const SettingsNode::Value* SettingsNode::findValue(std::string_view valueName) const {
    const auto it = values.find(foldName(valueName));
    return it != values.end() ? &it->second : nullptr;
}

// An existing value keeps its spelling and takes only the new text: setting "GAS" when "Gas" is
// stored changes the text under "Gas".
void SettingsNode::setValue(std::string_view valueName, std::string_view text) {
    std::string folded = foldName(valueName);
    const auto it = values.find(folded);
    if (it != values.end()) {
        it->second.text = text;
        return;
    }
    values.emplace(std::move(folded), Value{std::string(valueName), std::string(text)});
}

bool SettingsNode::eraseValue(std::string_view valueName) {
    return values.erase(foldName(valueName)) != 0;
}

const SettingsNode* SettingsNode::findSubkey(std::string_view keyName) const {
    const auto it = subkeys.find(foldName(keyName));
    return it != subkeys.end() ? &it->second : nullptr;
}

SettingsNode* SettingsNode::findSubkey(std::string_view keyName) {
    // as_const selects the const overload; without it this function would call itself. Casting the
    // result back is allowed because this object is not const here.
    return const_cast<SettingsNode*>(std::as_const(*this).findSubkey(keyName));
}

// An existing subkey comes back untouched, in its stored spelling; keyName is used as the spelling
// only for a new one.
SettingsNode& SettingsNode::ensureSubkey(std::string_view keyName) {
    std::string folded = foldName(keyName);
    const auto it = subkeys.find(folded);
    if (it != subkeys.end()) {
        return it->second;
    }
    SettingsNode sub;
    sub.name = keyName;
    return subkeys.emplace(std::move(folded), std::move(sub)).first->second;
}

bool SettingsNode::eraseSubkey(std::string_view keyName) {
    return subkeys.erase(foldName(keyName)) != 0;
}

// An empty list gives this node itself, which erase() relies on to find the parent of a top-level
// key.
const SettingsNode* SettingsNode::find(const std::vector<std::string>& names) const {
    const SettingsNode* node = this;
    for (const auto& name : names) {
        node = node->findSubkey(name);
        if (node == nullptr) {
            return nullptr;
        }
    }
    return node;
}

SettingsNode* SettingsNode::find(const std::vector<std::string>& names) {
    return const_cast<SettingsNode*>(std::as_const(*this).find(names));
}

// Creates each missing level on the way: {"A", "B"} on an empty node adds A and then B below it.
SettingsNode& SettingsNode::ensure(const std::vector<std::string>& names) {
    SettingsNode* node = this;
    for (const auto& name : names) {
        node = &node->ensureSubkey(name);
    }
    return *node;
}

bool SettingsNode::erase(const std::vector<std::string>& names) {
    // Both the shortened copy and back() need a last element. For {"A", "B"} the parent A is
    // looked up and B is dropped with all its subkeys; a missing parent gives false and is not
    // created.
    assert(!names.empty());
    SettingsNode* parent = find(std::vector<std::string>(names.begin(), names.end() - 1));
    return parent != nullptr && parent->eraseSubkey(names.back());
}

std::vector<StoredKey> SettingsTree::dump() const {
    std::vector<std::pair<std::string, StoredKey>> sorted;
    // The root has no path of its own, so the walk starts at its children.
    for (const auto& [folded, top] : root.subkeys) {
        collect(top, top.name, folded, sorted);
    }
    // The tree walk puts a key's subkeys right after it; the dump orders by
    // whole folded path (keyPathLess), where "A-B" comes before "A\C".
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StoredKey> keys;
    keys.reserve(sorted.size());
    for (auto& entry : sorted) {
        keys.push_back(std::move(entry.second));
    }
    return keys;
}

// Replays the changes in the order they were made, since a set followed by a delete must end
// differently from the reverse. The key is looked up afresh for each change: if it has gone since
// the handle was opened, creating or setting brings it back, while deleting skips it.
void applyChanges(SettingsTree& tree, const std::vector<std::string>& keyPath,
                  const std::vector<KeyChange>& changes) {
    for (const auto& change : changes) {
        switch (change.kind) {
            case KeyChange::Kind::CreateKey:
                tree.root.ensure(keyPath);
                break;
            case KeyChange::Kind::SetValue:
                tree.root.ensure(keyPath).setValue(change.name, change.text);
                break;
            case KeyChange::Kind::DeleteValue:
                if (SettingsNode* key = tree.root.find(keyPath)) {
                    key->eraseValue(change.name);
                }
                break;
            case KeyChange::Kind::CreateSubkey:
                tree.root.ensure(keyPath).ensure(change.subkey);
                break;
            case KeyChange::Kind::DeleteSubkey:
                if (SettingsNode* key = tree.root.find(keyPath)) {
                    key->erase(change.subkey);
                }
                break;
        }
    }
}

// The count of exceptions under way is taken at opening, so the destructor can tell one that began
// later from one that was already unwinding when the handle was made.
TreeSettingsKey::TreeSettingsKey(std::string path, std::vector<std::string> names,
                                 SettingsNode snapshot, std::vector<KeyChange> pending,
                                 Commit commit)
    : path_(std::move(path)),
      names_(std::move(names)),
      view_(std::move(snapshot)),
      pending_(std::move(pending)),
      commit_(std::move(commit)),
      exceptionsAtOpen_(std::uncaught_exceptions()) {}

TreeSettingsKey::~TreeSettingsKey() {
    // A handle that only read has nothing to commit. One destroyed with queued changes still
    // commits them, even while an exception unwinds the stack.
    if (closed_ || pending_.empty()) {
        return;
    }
    // Only an exception on its way excuses a missing close(): a write failing
    // here could not be reported.
    assert(std::uncaught_exceptions() > exceptionsAtOpen_ &&
           "close() a settings key that changed something, so a failed write is reported");
    try {
        commit_(names_, pending_);
    } catch (...) {
        // The exception already on its way is the one the operator sees.
    }
}

// Without this check, an edit after close() would land in a new queue that close() no longer
// commits.
void TreeSettingsKey::checkOpen() const {
    if (closed_) {
        throw StoreError("the settings key \"" + path_ + "\" was used after it was closed");
    }
}

std::optional<std::string> TreeSettingsKey::readString(std::string_view name) const {
    checkOpen();
    const SettingsNode::Value* value = view_.findValue(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return value->text;
}

bool TreeSettingsKey::valueExists(std::string_view name) const {
    checkOpen();
    return view_.findValue(name) != nullptr;
}

// The checks come before the first change, so a refused name or text leaves both view and queue as
// they were. Updating the view as well lets later reads through this handle see the new text.
void TreeSettingsKey::writeString(std::string_view name, std::string_view text) {
    checkOpen();
    checkValueName(name);
    checkValueText(name, text);
    view_.setValue(name, text);
    pending_.push_back({KeyChange::Kind::SetValue, {}, std::string(name), std::string(text)});
}

bool TreeSettingsKey::deleteValue(std::string_view name) {
    checkOpen();
    checkValueName(name);
    // The view decides: a value added to the tree after this handle was opened is not seen, so the
    // result is false and no change is queued.
    if (!view_.eraseValue(name)) {
        return false;
    }
    pending_.push_back({KeyChange::Kind::DeleteValue, {}, std::string(name), {}});
    return true;
}

std::vector<std::string> TreeSettingsKey::subkeyNames() const {
    checkOpen();
    std::vector<std::string> names;
    names.reserve(view_.subkeys.size());
    for (const auto& [folded, sub] : view_.subkeys) {
        names.push_back(sub.name);
    }
    return names;
}

std::vector<std::string> TreeSettingsKey::valueNames() const {
    checkOpen();
    std::vector<std::string> names;
    names.reserve(view_.values.size());
    for (const auto& [folded, value] : view_.values) {
        names.push_back(value.name);
    }
    return names;
}

// The path may have several levels, and missing ones are created too. The change is queued even
// when the subkey exists, since replaying it then alters nothing.
void TreeSettingsKey::createSubkey(std::string_view relativePath) {
    checkOpen();
    std::vector<std::string> names = splitKeyPath(relativePath);
    view_.ensure(names);
    pending_.push_back({KeyChange::Kind::CreateSubkey, std::move(names), {}, {}});
}

bool TreeSettingsKey::deleteSubkey(std::string_view relativePath) {
    checkOpen();
    std::vector<std::string> names = splitKeyPath(relativePath);
    // Removes the subkey with all below it from the view; only a subkey found there is queued for
    // deletion.
    if (!view_.erase(names)) {
        return false;
    }
    pending_.push_back({KeyChange::Kind::DeleteSubkey, std::move(names), {}, {}});
    return true;
}

void TreeSettingsKey::close() {
    if (closed_) {
        return;
    }
    // Marked closed before the commit, so if that throws, neither a second close() nor the
    // destructor tries the same changes again.
    closed_ = true;
    if (pending_.empty()) {
        return;
    }
    const std::vector<KeyChange> changes = std::move(pending_);
    // A moved-from vector is valid but not guaranteed to be empty, so it is cleared explicitly.
    pending_.clear();
    commit_(names_, changes);
}

// Never changes the tree itself. A missing key gives null in Existing mode; otherwise the handle
// starts with an empty view and a queued CreateKey, so the key appears only at commit, even if no
// value is written.
std::unique_ptr<SettingsKey> openTreeKey(const SettingsTree& tree, std::string_view path,
                                         std::vector<std::string> names, OpenMode mode,
                                         TreeSettingsKey::Commit commit) {
    SettingsNode snapshot;
    std::vector<KeyChange> pending;
    if (const SettingsNode* key = tree.root.find(names)) {
        snapshot = handleView(*key);
    } else if (mode == OpenMode::Existing) {
        return nullptr;
    } else {
        snapshot.name = names.back();
        pending.push_back({KeyChange::Kind::CreateKey, {}, {}, {}});
    }
    return std::make_unique<TreeSettingsKey>(std::string(path), std::move(names),
                                             std::move(snapshot), std::move(pending),
                                             std::move(commit));
}

std::unique_ptr<SettingsKey> MemorySettingsStore::openKey(std::string_view path, OpenMode mode) {
    // The commit function holds this store's address, so the store must outlive its handles.
    return openTreeKey(
        tree_, path, splitKeyPath(path), mode,
        [this](const std::vector<std::string>& keyPath, const std::vector<KeyChange>& changes) {
            applyChanges(tree_, keyPath, changes);
        });
}

bool MemorySettingsStore::keyExists(std::string_view path) const {
    return tree_.root.find(splitKeyPath(path)) != nullptr;
}

// Takes effect at once. A handle already open on the key keeps its snapshot, and committing a
// written value through it creates the key again.
bool MemorySettingsStore::deleteKey(std::string_view path) {
    return tree_.root.erase(splitKeyPath(path));
}

std::vector<StoredKey> MemorySettingsStore::dump() const {
    return tree_.dump();
}

void MemorySettingsStore::writeKeys(const std::vector<StoredKey>& keys) {
    // Throws before the tree is touched, so a bad name in the last key also keeps the first key
    // from being written.
    const auto names = checkKeysToWrite(keys);
    applyKeys(tree_, keys, names);
}

// Returns the split paths so that applyKeys() need not split them again; entry i belongs to
// keys[i].
std::vector<std::vector<std::string>> checkKeysToWrite(const std::vector<StoredKey>& keys) {
    std::vector<std::vector<std::string>> names;
    names.reserve(keys.size());
    for (const StoredKey& key : keys) {
        names.push_back(splitKeyPath(key.path));
        for (const StoredValue& value : key.values) {
            checkValueName(value.name);
            checkValueText(value.name, value.text);
        }
    }
    return names;
}

// names must be the result of checkKeysToWrite() for the same keys, as the two lists are paired by
// index. Values a key already holds and the batch does not list stay. If a path occurs twice, the
// later text wins for each value in both.
void applyKeys(SettingsTree& tree, const std::vector<StoredKey>& keys,
               const std::vector<std::vector<std::string>>& names) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SettingsNode& node = tree.root.ensure(names[i]);
        for (const StoredValue& value : keys[i].values) {
            node.setValue(value.name, value.text);
        }
    }
}

}  // namespace levrix
