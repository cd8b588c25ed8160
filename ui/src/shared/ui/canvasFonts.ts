// Fonts the page draws with on a canvas, apart from its style sheet: the
// start script sets them up ahead of their first use.
export const tileLabelFont = '500 10px system-ui, -apple-system, Segoe UI, Roboto, sans-serif';
