// Stand-in for the channel editor's chunk, which defines the element
// <brimvale-config-channels>. Until then the element stays unknown and empty.
export {};
