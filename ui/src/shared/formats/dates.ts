// Points in time as the views show them, in the user's locale and zone.

let dateTimeFormat: Intl.DateTimeFormat | undefined;

export function formatDateTime(ms: number | null | undefined): string {
  if (ms === null || ms === undefined) return '-';
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return '-';
  dateTimeFormat ??= new Intl.DateTimeFormat(undefined, {
    year: 'numeric',
    month: 'short',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  });
  return dateTimeFormat.format(date);
}

function ago(n: number, unit: string): string {
  return `${n} ${unit}${n === 1 ? '' : 's'} ago`;
}

// The age of a moment; a year is twelve 30-day months.
export function formatRelativeTime(ms: number, now: number = Date.now()): string {
  const age = now - ms;
  if (!(age >= 0)) return 'just now';
  const sec = Math.floor(age / 1000);
  if (sec < 60) return 'just now';
  const m = Math.floor(sec / 60);
  if (m < 60) return ago(m, 'minute');
  const h = Math.floor(m / 60);
  if (h < 24) return ago(h, 'hour');
  const d = Math.floor(h / 24);
  if (d < 30) return ago(d, 'day');
  const mo = Math.floor(d / 30);
  if (mo < 12) return ago(mo, 'month');
  return ago(Math.floor(mo / 12), 'year');
}
