// Stand-ins for rules of the step that are not in the game yet, each replaced when its rule lands.
// None is left.
