// The look of the toolbar's bordered buttons.
export const groupButton =
  'flex items-center gap-1.5 rounded-md border border-slate-700 px-2.5 py-1 text-xs text-slate-300 enabled:hover:bg-slate-800';
