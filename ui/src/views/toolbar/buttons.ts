// The look of the toolbar's bordered buttons.
export const groupButton =
  'flex items-center gap-1.5 whitespace-nowrap rounded-md border border-slate-700 px-2.5 py-1 text-xs text-slate-300 enabled:hover:bg-slate-800';

// Where the bar is narrower than all its controls with their texts, the
// buttons fold their texts away to the icon (and a count); the text stays
// for assistive technology, and the tooltip says what the button does.
export const foldingText =
  '@max-[1600px]:inline-block @max-[1600px]:w-0 @max-[1600px]:overflow-hidden @max-[1600px]:align-bottom';
// Cancels the icon's gap where nothing is left beside it.
export const foldedGap = '@max-[1600px]:-ml-1.5';
