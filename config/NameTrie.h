#pragma once
// A tree of nodes keyed by single bytes, mapping byte strings to values.
// The root stands for the empty key and holds no value. The trie owns its
// nodes and the values stored in them; a node stays when its value is
// cleared.

#include <map>
#include <memory>
#include <string>
#include <vector>

template <typename V> struct NameTrieNode {
    char byte = 0;
    V* value = nullptr; // owned; null when no value is stored here
    NameTrieNode* parent = nullptr;
    std::map<char, NameTrieNode*> children; // owned

    // The bytes from the root (exclusive) down to this node.
    std::string key() const
    {
        std::string text;
        for (const NameTrieNode* n = this; n && n->parent; n = n->parent)
            text.push_back(n->byte);
        return std::string(text.rbegin(), text.rend());
    }
};

template <typename V> class NameTrie {
public:
    using Node = NameTrieNode<V>;

    NameTrie() = default;
    NameTrie(const NameTrie&) = delete;
    NameTrie& operator=(const NameTrie&) = delete;
    ~NameTrie() { clear(); }

    // Stores value under key: assigned into an existing value, else a new
    // heap value. Returns the key's node.
    Node* insert(const std::string& key, V value)
    {
        Node* node = makePath(key);
        if (node->value)
            *node->value = std::move(value);
        else
            node->value = new V(std::move(value));
        return node;
    }

    // Takes ownership of a heap value; an earlier value under key is deleted.
    Node* adopt(const std::string& key, std::unique_ptr<V> value)
    {
        Node* node = makePath(key);
        delete node->value;
        node->value = value.release();
        return node;
    }

    // The node of key, or null when the path does not exist (the node may
    // hold no value).
    Node* findNode(const std::string& key) const
    {
        const Node* node = &m_root;
        for (char c : key) {
            const auto it = node->children.find(c);
            if (it == node->children.end())
                return nullptr;
            node = it->second;
        }
        return const_cast<Node*>(node);
    }

    // The value under key, or null.
    V* find(const std::string& key) const
    {
        if (key.empty())
            return nullptr;
        Node* node = findNode(key);
        return node ? node->value : nullptr;
    }

    // Deletes the value of a node; the node stays.
    static void clearValue(Node* node)
    {
        if (!node)
            return;
        delete node->value;
        node->value = nullptr;
    }

    // Deletes every value and every node below the root.
    void clear()
    {
        for (auto& child : m_root.children)
            destroy(child.second);
        m_root.children.clear();
    }

    const Node& root() const { return m_root; }

private:
    Node* makePath(const std::string& key)
    {
        Node* node = &m_root;
        for (char c : key) {
            Node*& child = node->children[c];
            if (!child) {
                child = new Node;
                child->byte = c;
                child->parent = node;
            }
            node = child;
        }
        return node;
    }

    // Iterative, so that a very long key cannot exhaust the stack.
    static void destroy(Node* top)
    {
        std::vector<Node*> pending { top };
        while (!pending.empty()) {
            Node* node = pending.back();
            pending.pop_back();
            for (auto& child : node->children)
                pending.push_back(child.second);
            delete node->value;
            delete node;
        }
    }

    Node m_root;
};
