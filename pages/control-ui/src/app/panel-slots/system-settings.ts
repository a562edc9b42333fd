// Stand-in for the system settings panel, which defines the element
// <brimvale-system-settings>. Until then the element stays unknown and empty.
export {};
