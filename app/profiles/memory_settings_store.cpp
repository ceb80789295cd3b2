#include "app/profiles/memory_settings_store.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <utility>

namespace levrix {
namespace {

template <typename Items>
auto lowerBound(Items& items, const std::string& folded) {
    return std::lower_bound(items.begin(), items.end(), folded,
                            [](const auto& item, const std::string& f) { return item.folded < f; });
}

void collect(const SettingsNode& node, const std::string& path, std::vector<StoredKey>& out) {
    StoredKey key{path, {}};
    key.values.reserve(node.values.size());
    for (const auto& value : node.values) {
        key.values.push_back({value.name, value.text});
    }
    out.push_back(std::move(key));
    for (const auto& sub : node.subkeys) {
        collect(sub, path + '\\' + sub.name, out);
    }
}

}  // namespace

const SettingsNode::Value* SettingsNode::findValue(std::string_view valueName) const {
    const std::string folded = foldName(valueName);
    auto it = lowerBound(values, folded);
    return it != values.end() && it->folded == folded ? &*it : nullptr;
}

void SettingsNode::setValue(std::string_view valueName, std::string_view text) {
    std::string folded = foldName(valueName);
    auto it = lowerBound(values, folded);
    if (it != values.end() && it->folded == folded) {
        it->text = text;
        return;
    }
    values.insert(it, Value{std::string(valueName), std::move(folded), std::string(text)});
}

bool SettingsNode::eraseValue(std::string_view valueName) {
    const std::string folded = foldName(valueName);
    auto it = lowerBound(values, folded);
    if (it == values.end() || it->folded != folded) {
        return false;
    }
    values.erase(it);
    return true;
}

const SettingsNode* SettingsNode::findSubkey(std::string_view keyName) const {
    const std::string folded = foldName(keyName);
    auto it = lowerBound(subkeys, folded);
    return it != subkeys.end() && it->folded == folded ? &*it : nullptr;
}

SettingsNode* SettingsNode::findSubkey(std::string_view keyName) {
    return const_cast<SettingsNode*>(std::as_const(*this).findSubkey(keyName));
}

SettingsNode& SettingsNode::ensureSubkey(std::string_view keyName) {
    std::string folded = foldName(keyName);
    auto it = lowerBound(subkeys, folded);
    if (it != subkeys.end() && it->folded == folded) {
        return *it;
    }
    SettingsNode sub;
    sub.name = keyName;
    sub.folded = std::move(folded);
    return *subkeys.insert(it, std::move(sub));
}

bool SettingsNode::eraseSubkey(std::string_view keyName) {
    const std::string folded = foldName(keyName);
    auto it = lowerBound(subkeys, folded);
    if (it == subkeys.end() || it->folded != folded) {
        return false;
    }
    subkeys.erase(it);
    return true;
}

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

SettingsNode& SettingsNode::ensure(const std::vector<std::string>& names) {
    SettingsNode* node = this;
    for (const auto& name : names) {
        node = &node->ensureSubkey(name);
    }
    return *node;
}

bool SettingsNode::erase(const std::vector<std::string>& names) {
    assert(!names.empty());
    SettingsNode* parent = find(std::vector<std::string>(names.begin(), names.end() - 1));
    return parent != nullptr && parent->eraseSubkey(names.back());
}

std::vector<StoredKey> SettingsTree::dump() const {
    std::vector<StoredKey> keys;
    for (const auto& top : root.subkeys) {
        collect(top, top.name, keys);
    }
    // The tree walk puts a key's subkeys right after it; the dump orders by
    // whole path, where "A-B" comes before "A\C".
    std::stable_sort(keys.begin(), keys.end(), [](const StoredKey& a, const StoredKey& b) {
        return keyPathLess(a.path, b.path);
    });
    return keys;
}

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
    for (const auto& sub : view_.subkeys) {
        names.push_back(sub.name);
    }
    return names;
}

std::vector<std::string> TreeSettingsKey::valueNames() const {
    checkOpen();
    std::vector<std::string> names;
    names.reserve(view_.values.size());
    for (const auto& value : view_.values) {
        names.push_back(value.name);
    }
    return names;
}

void TreeSettingsKey::createSubkey(std::string_view relativePath) {
    checkOpen();
    std::vector<std::string> names = splitKeyPath(relativePath);
    view_.ensure(names);
    pending_.push_back({KeyChange::Kind::CreateSubkey, std::move(names), {}, {}});
}

bool TreeSettingsKey::deleteSubkey(std::string_view relativePath) {
    checkOpen();
    std::vector<std::string> names = splitKeyPath(relativePath);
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
    closed_ = true;
    if (pending_.empty()) {
        return;
    }
    const std::vector<KeyChange> changes = std::move(pending_);
    pending_.clear();
    commit_(names_, changes);
}

std::unique_ptr<SettingsKey> openTreeKey(const SettingsTree& tree, std::string_view path,
                                         std::vector<std::string> names, OpenMode mode,
                                         TreeSettingsKey::Commit commit) {
    SettingsNode snapshot;
    std::vector<KeyChange> pending;
    if (const SettingsNode* key = tree.root.find(names)) {
        snapshot = *key;
    } else if (mode == OpenMode::Existing) {
        return nullptr;
    } else {
        snapshot.name = names.back();
        snapshot.folded = foldName(names.back());
        pending.push_back({KeyChange::Kind::CreateKey, {}, {}, {}});
    }
    return std::make_unique<TreeSettingsKey>(std::string(path), std::move(names),
                                             std::move(snapshot), std::move(pending),
                                             std::move(commit));
}

std::unique_ptr<SettingsKey> MemorySettingsStore::openKey(std::string_view path, OpenMode mode) {
    return openTreeKey(
        tree_, path, splitKeyPath(path), mode,
        [this](const std::vector<std::string>& keyPath, const std::vector<KeyChange>& changes) {
            applyChanges(tree_, keyPath, changes);
        });
}

bool MemorySettingsStore::keyExists(std::string_view path) const {
    return tree_.root.find(splitKeyPath(path)) != nullptr;
}

bool MemorySettingsStore::deleteKey(std::string_view path) {
    return tree_.root.erase(splitKeyPath(path));
}

std::vector<StoredKey> MemorySettingsStore::dump() const {
    return tree_.dump();
}

}  // namespace levrix
