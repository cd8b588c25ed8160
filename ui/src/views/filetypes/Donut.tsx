// The breakdown's donut, apart from the rest of the breakdown: the chart
// library is the largest part of the page's code, and only this uses it.
import { Cell, Pie, PieChart } from 'recharts';
import type { FileCategory } from '../../shared/types';
import type { BreakdownRow } from './categories';

interface Props {
  rows: BreakdownRow[];
  filter: FileCategory | null;
  onPick(category: FileCategory): void;
}

export function Donut({ rows, filter, onPick }: Props) {
  return (
    <PieChart width={144} height={144} accessibilityLayer={false}>
      <Pie
        data={rows}
        dataKey="value"
        nameKey="name"
        innerRadius={38}
        outerRadius={64}
        startAngle={0}
        endAngle={360}
        paddingAngle={1}
        stroke="none"
        onClick={(_, index) => {
          const row = rows[index];
          if (row) onPick(row.category);
        }}
      >
        {rows.map((row) => (
          <Cell
            key={row.category}
            fill={row.color}
            opacity={filter === null || filter === row.category ? 1 : 0.3}
            style={{ cursor: 'pointer', outline: 'none' }}
          />
        ))}
      </Pie>
    </PieChart>
  );
}
