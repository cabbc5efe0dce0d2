/*
 * Finds the focused window in sway's layout tree. The JSON is parsed without exceptions, the tree
 * is searched for the node marked as focused, and that node is accepted only if it looks like a
 * real window. Whatever does not fit ends in nullopt, so callers have one failure case.
 */
#include "desktop/swaytree.h"

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

using Json = nlohmann::json;

// A missing key and a value that is not a string, such as a null app_id, both give an empty
// string.
QString text(const Json &node, const char *key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

// Searches depth first, testing a node before its children and tiled children before floating
// ones. The result points into the caller's tree and is valid only as long as that tree.
const Json *findFocused(const Json &node, int depth) {
    // The tree is a handful of levels deep; a deeper one is not sway's.
    if (!node.is_object() || depth > 64)
        return nullptr;
    const auto focused = node.find("focused");
    if (focused != node.end() && focused->is_boolean() && focused->get<bool>())
        return &node;
    for (const char *key : {"nodes", "floating_nodes"}) {
        const auto children = node.find(key);
        if (children == node.end() || !children->is_array())
            continue;
        for (const Json &child : *children) {
            if (const Json *found = findFocused(child, depth + 1))
                return found;
        }
    }
    return nullptr;
}

} // namespace

std::optional<SwayWindow> SwayTree::focused(const QByteArray &json) {
    const Json tree = Json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (tree.is_discarded())
        return std::nullopt;
    const Json *node = findFocused(tree, 0);
    if (!node)
        return std::nullopt;
    const QString type = text(*node, "type");
    // An empty workspace can have the focus itself; its type is "workspace", so it is turned away
    // here.
    if (type != QLatin1StringView("con") && type != QLatin1StringView("floating_con"))
        return std::nullopt;
    SwayWindow window;
    const auto id = node->find("id");
    if (id == node->end() || !id->is_number_integer())
        return std::nullopt;
    window.id = id->get<qint64>();
    window.appId = text(*node, "app_id");
    // XWayland windows have no app_id, so their X11 class stands in for it.
    if (window.appId.isEmpty()) {
        const auto properties = node->find("window_properties");
        if (properties != node->end() && properties->is_object())
            window.appId = text(*properties, "class");
    }
    window.title = text(*node, "name");
    const auto pid = node->find("pid");
    if (pid != node->end() && pid->is_number_integer())
        window.pid = pid->get<qint64>();
    // A split container can hold the focus too; only a window can be pasted into.
    if (window.pid == 0 && window.appId.isEmpty())
        return std::nullopt;
    return window;
}

} // namespace quilltide
