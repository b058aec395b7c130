--
-- PostgreSQL database dump
--


-- Dumped from database version 17.10
-- Dumped by pg_dump version 18.3

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET transaction_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

--
-- Name: Odd "Name".x; Type: SCHEMA; Schema: -; Owner: postgres
--

CREATE SCHEMA "Odd ""Name"".x";


ALTER SCHEMA "Odd ""Name"".x" OWNER TO postgres;

--
-- Name: données; Type: SCHEMA; Schema: -; Owner: postgres
--

CREATE SCHEMA "données";


ALTER SCHEMA "données" OWNER TO postgres;

--
-- Name: shop; Type: SCHEMA; Schema: -; Owner: postgres
--

CREATE SCHEMA shop;


ALTER SCHEMA shop OWNER TO postgres;

--
-- Name: mood; Type: TYPE; Schema: shop; Owner: postgres
--

CREATE TYPE shop.mood AS ENUM (
    'sad',
    'ok',
    'it''s fine'
);


ALTER TYPE shop.mood OWNER TO postgres;

--
-- Name: positive; Type: DOMAIN; Schema: shop; Owner: postgres
--

CREATE DOMAIN shop.positive AS integer
	CONSTRAINT positive_check CHECK ((VALUE > 0));


ALTER DOMAIN shop.positive OWNER TO postgres;

--
-- Name: add(integer, integer); Type: FUNCTION; Schema: shop; Owner: postgres
--

CREATE FUNCTION shop.add(a integer, b integer) RETURNS integer
    LANGUAGE sql IMMUTABLE
    AS $$select a + b$$;


ALTER FUNCTION shop.add(a integer, b integer) OWNER TO postgres;

--
-- Name: first_arg(integer, text); Type: FUNCTION; Schema: shop; Owner: postgres
--

CREATE FUNCTION shop.first_arg(integer, text) RETURNS integer
    LANGUAGE plpgsql
    AS $_$ begin return $1; end $_$;


ALTER FUNCTION shop.first_arg(integer, text) OWNER TO postgres;

--
-- Name: touch(); Type: FUNCTION; Schema: shop; Owner: postgres
--

CREATE FUNCTION shop.touch() RETURNS trigger
    LANGUAGE plpgsql
    AS $_$
begin
    -- a comment; inside the body
    new.note := coalesce(new.note, $$x;y$$) || ';';
    return new;
end
$_$;


ALTER FUNCTION shop.touch() OWNER TO postgres;

SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: Tab;le; Type: TABLE; Schema: Odd "Name".x; Owner: postgres
--

CREATE TABLE "Odd ""Name"".x"."Tab;le" (
    "Col ""A""" integer,
    "b--c" text DEFAULT 'tab	here; and ''quote'''::text
);


ALTER TABLE "Odd ""Name"".x"."Tab;le" OWNER TO postgres;

--
-- Name: Größe; Type: TABLE; Schema: données; Owner: postgres
--

CREATE TABLE "données"."Größe" (
    id integer,
    "naïve" text
);


ALTER TABLE "données"."Größe" OWNER TO postgres;

--
-- Name: TABLE "Größe"; Type: COMMENT; Schema: données; Owner: postgres
--

COMMENT ON TABLE "données"."Größe" IS 'Größe – naïve “quoted”';


--
-- Name: item; Type: TABLE; Schema: shop; Owner: postgres
--

CREATE TABLE shop.item (
    id integer NOT NULL,
    name text DEFAULT 'unnamed; really'::text NOT NULL,
    price numeric(10,2) DEFAULT 0 NOT NULL,
    tags text[] DEFAULT '{}'::text[],
    mood shop.mood,
    CONSTRAINT price_ok CHECK ((price >= (0)::numeric))
);


ALTER TABLE shop.item OWNER TO postgres;

--
-- Name: TABLE item; Type: COMMENT; Schema: shop; Owner: postgres
--

COMMENT ON TABLE shop.item IS 'Items; with a ''quoted'' word';


--
-- Name: COLUMN item.name; Type: COMMENT; Schema: shop; Owner: postgres
--

COMMENT ON COLUMN shop.item.name IS 'multi
line';


--
-- Name: cheap; Type: VIEW; Schema: shop; Owner: postgres
--

CREATE VIEW shop.cheap AS
 SELECT id,
    name
   FROM shop.item
  WHERE (price < (10)::numeric);


ALTER VIEW shop.cheap OWNER TO postgres;

--
-- Name: item_id_seq; Type: SEQUENCE; Schema: shop; Owner: postgres
--

ALTER TABLE shop.item ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME shop.item_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);


--
-- Name: log; Type: TABLE; Schema: shop; Owner: postgres
--

CREATE TABLE shop.log (
    id integer,
    msg text
);


ALTER TABLE shop.log OWNER TO postgres;

--
-- Name: order_seq; Type: SEQUENCE; Schema: shop; Owner: postgres
--

CREATE SEQUENCE shop.order_seq
    START WITH 100
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER SEQUENCE shop.order_seq OWNER TO postgres;

--
-- Name: orders; Type: TABLE; Schema: shop; Owner: postgres
--

CREATE TABLE shop.orders (
    id bigint DEFAULT nextval('shop.order_seq'::regclass) NOT NULL,
    item_id integer,
    note text
);


ALTER TABLE shop.orders OWNER TO postgres;

--
-- Name: totals; Type: MATERIALIZED VIEW; Schema: shop; Owner: postgres
--

CREATE MATERIALIZED VIEW shop.totals AS
 SELECT count(*) AS n
   FROM shop.item
  WITH NO DATA;


ALTER MATERIALIZED VIEW shop.totals OWNER TO postgres;

--
-- Name: item item_pkey; Type: CONSTRAINT; Schema: shop; Owner: postgres
--

ALTER TABLE ONLY shop.item
    ADD CONSTRAINT item_pkey PRIMARY KEY (id);


--
-- Name: orders orders_pkey; Type: CONSTRAINT; Schema: shop; Owner: postgres
--

ALTER TABLE ONLY shop.orders
    ADD CONSTRAINT orders_pkey PRIMARY KEY (id);


--
-- Name: item_name_idx; Type: INDEX; Schema: shop; Owner: postgres
--

CREATE INDEX item_name_idx ON shop.item USING btree (lower(name));


--
-- Name: log log_insert; Type: RULE; Schema: shop; Owner: postgres
--

CREATE RULE log_insert AS
    ON INSERT TO shop.log DO INSTEAD  INSERT INTO shop.item (name)
  VALUES (new.msg);


--
-- Name: orders orders_touch; Type: TRIGGER; Schema: shop; Owner: postgres
--

CREATE TRIGGER orders_touch BEFORE INSERT ON shop.orders FOR EACH ROW EXECUTE FUNCTION shop.touch();


--
-- Name: orders orders_item_id_fkey; Type: FK CONSTRAINT; Schema: shop; Owner: postgres
--

ALTER TABLE ONLY shop.orders
    ADD CONSTRAINT orders_item_id_fkey FOREIGN KEY (item_id) REFERENCES shop.item(id) ON DELETE CASCADE;


--
-- Name: orders; Type: ROW SECURITY; Schema: shop; Owner: postgres
--

ALTER TABLE shop.orders ENABLE ROW LEVEL SECURITY;

--
-- Name: orders own_orders; Type: POLICY; Schema: shop; Owner: postgres
--

CREATE POLICY own_orders ON shop.orders FOR SELECT TO dumpscan_reader USING ((note IS NOT NULL));


--
-- Name: FUNCTION add(a integer, b integer); Type: ACL; Schema: shop; Owner: postgres
--

REVOKE ALL ON FUNCTION shop.add(a integer, b integer) FROM PUBLIC;


--
-- Name: TABLE item; Type: ACL; Schema: shop; Owner: postgres
--

GRANT SELECT ON TABLE shop.item TO dumpscan_reader;


--
-- PostgreSQL database dump complete
--


