import { markBidi } from '../formats/names';

// A name or path on screen: its bidirectional controls shown as marks, the
// whole in its own bidirectional isolate (<bdi>), rendered as text. `title`,
// when given, is a name or path too and is marked the same way.
export function Name({ text, className, title }: { text: string; className?: string; title?: string }) {
  return (
    <bdi className={className} title={title === undefined ? undefined : markBidi(title)}>
      {markBidi(text)}
    </bdi>
  );
}
