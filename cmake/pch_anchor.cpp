// Anchor translation unit for targets that have no sources of their own yet.
