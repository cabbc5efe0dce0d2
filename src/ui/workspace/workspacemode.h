#pragma once

namespace quilltide {

// What the workspace body shows when a provider is ready: the refine panes or the skill
// generator. A fresh workspace starts in Refine.
enum class WorkspaceMode { Refine, SkillGenerator };

} // namespace quilltide
